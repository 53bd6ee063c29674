// What a resumed search goes on from when the results were found with the variables normalised
// otherwise: each record re-expressed for the normalisation of now where the relation lets it
// be, and every record counted as dropped where it does not.

#include "evo/settings/results_carry.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/data/data_set.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace results_carry_test {

// A search over x and y with the results it found.
struct Search {
  // x and y over three rows, searched by `relation`; the front is the one formula `formula`.
  void find(const std::string& relation, const std::string& formula) {
    settings.set_variables({"x", "y"});
    math::Data_series rows(3, 3);
    for (int r = 0; r < 3; ++r) {
      rows.x[0][r] = r;
      rows.x[1][r] = 10.0 + r;
      rows.x[2][r] = 3.0 * r;
    }
    settings.data_original->series = {rows};
    settings.data_original->update_stats();
    settings.set_search_relation(math::Expression::from_string(relation, settings.context), true);
    results.set_search_context(settings, true);
    evo::Individual<evo::Solution> member;
    member.encoding.equations.push_back(plx_test::program_of(formula, results.search_context.function_context.at(0)));
    results.solutions.front.emplace_back(member, std::array<double, 2>{0.5, 3});
    results.save_resume_strings();
    evo::mark_found_on_current_data(results, settings);
  }
  void normalize(std::size_t variable, const char* offset, const char* scale) {
    evo::Variable_options& o = settings.variable_options.at(variable);
    o.normalized = true;
    o.normalized_offset = offset;
    o.normalized_scale = scale;
    settings.update_normalization();
  }
  // `text` as the records print it under the nested context.
  std::string printed(const std::string& text) {
    const math::Context& nested = results.search_context.function_context.at(0);
    return plx_test::parsed(text, nested).to_string(nested, "%.15g");
  }

  evo::Original_settings settings;
  evo::Results results;
};

class CarriedRecords : public testing::Test, protected Search {};

TEST_F(CarriedRecords, AnInputReadInNewUnitsIsReadBackIntoTheOld) {
  find("y = f(x)", "x*2");
  EXPECT_EQ(evo::carry_resume_records(results, settings).records, results.resume_strings) << "nothing changed";

  normalize(1, "2", "4");  // x now reads (x - 2) / 4
  evo::Carried_records carried = evo::carry_resume_records(results, settings);
  ASSERT_EQ(carried.records.size(), 1u);
  EXPECT_EQ(carried.dropped, 0u);
  EXPECT_TRUE(carried.reexpressed);
  EXPECT_EQ(carried.records[0].first.at(0), printed("(x*4 + 2)*2"));
  EXPECT_EQ(carried.sources, std::vector<std::size_t>{0});

  // Found on x normalised (offset 2, scale 4), searched on offset 1, scale 2: from the units
  // of now through x itself into those of then.
  evo::mark_found_on_current_data(results, settings);
  normalize(1, "1", "2");
  carried = evo::carry_resume_records(results, settings);
  ASSERT_EQ(carried.records.size(), 1u);
  EXPECT_EQ(carried.records[0].first.at(0), printed("((x*2 + 1 - 2)/4)*2"));
}

TEST_F(CarriedRecords, AChangedTargetOfYEqualsFIsPredictedInItsNewUnits) {
  find("y = f(x)", "x*2");
  normalize(2, "10", "2");  // y now reads (y - 10) / 2
  const evo::Carried_records carried = evo::carry_resume_records(results, settings);
  ASSERT_EQ(carried.records.size(), 1u);
  EXPECT_EQ(carried.records[0].first.at(0), printed("(x*2 - 10)/2"));
}

// Where the relation itself reads a changed variable outside its function's plain arguments, or
// the normalisation of then is not known, nothing can be carried: every record is counted.
TEST_F(CarriedRecords, WhatCannotBeCarriedIsCountedWhole) {
  struct Case {
    const char* relation;
    const char* what;
  } cases[] = {
      {"y = f(x) + x", "x read outside the call"},
      {"y = f(log(x))", "x read inside an argument that is no plain variable"},
      {"y*2 = f(x)", "a target that is no plain variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Search search;
    search.find(c.relation, "3");
    search.normalize(c.relation == std::string("y*2 = f(x)") ? 2 : 1, "2", "4");
    const evo::Carried_records carried = evo::carry_resume_records(search.results, search.settings);
    EXPECT_TRUE(carried.records.empty());
    EXPECT_EQ(carried.dropped, 1u);
  }

  find("y = f(x)", "x*2");
  results.normalization.reset();  // as read from a file whose normalisation is not the one of now
  normalize(1, "2", "4");
  const evo::Carried_records carried = evo::carry_resume_records(results, settings);
  EXPECT_TRUE(carried.records.empty());
  EXPECT_EQ(carried.dropped, 1u);
}

}  // namespace results_carry_test
