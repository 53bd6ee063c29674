/*
 * Checks the preparation settings of a variable and the settings of the function set: how records
 * compare and hash, what the presets put into them, and what survives a trip through an archive. A
 * record from all_set is written, read into another record and compared member by member, because
 * the record's own equality skips parameters whose flag is off. Fixture files hold stored records
 * of versions 0, 1 and 2, so a change in how the fields are serialised shows up as a mismatch. The
 * function-set tests rely on the operator list having 83 entries after a read or write, whatever
 * length the archive holds.
 */
#include "evo/settings/options_archive.hpp"

#include "math/expr/op_catalog.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace variable_options_test {

using evo::Function_options;
using evo::Op_options;
using evo::Variable_options;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// PLX_TEST_DATA_DIR has to expand to a string literal, since it is joined with "/" at compile time
// before the name is appended.
std::string fixture(const char* name) { return plx_test::read_file(std::string(PLX_TEST_DATA_DIR "/") + name); }

// Every field differs from its default.
Variable_options all_set() {
  // A new field needs a value here too, or losing it in an archive would go unnoticed. 0.1 has no
  // exact binary form, so the archives must write enough digits for it to come back equal.
  Variable_options o;
  o.smooth = true;
  o.smooth_amount = 0.25;
  o.smooth_along = "t";
  o.smooth_weight = "w";
  o.missing = true;
  o.missing_method = 6;
  o.outliers = true;
  o.outliers_factor = 3.5;
  o.normalized = true;
  o.normalized_offset = "mean(x)";
  o.normalized_scale = "std(x)";
  o.normalized_offset_effective = 0.1;
  o.normalized_scale_effective = -2.5;
  o.filter = true;
  o.filter_expression = "x > 0";
  return o;
}

// A new field needs its own line here. The doubles are compared exactly, and a NaN in an effective
// number would fail even against itself, so records holding one can't be checked this way.
void expect_same_fields(const Variable_options& a, const Variable_options& b) {
  EXPECT_EQ(a.smooth, b.smooth);
  EXPECT_EQ(a.smooth_amount, b.smooth_amount);
  EXPECT_EQ(a.smooth_along, b.smooth_along);
  EXPECT_EQ(a.smooth_weight, b.smooth_weight);
  EXPECT_EQ(a.missing, b.missing);
  EXPECT_EQ(a.missing_method, b.missing_method);
  EXPECT_EQ(a.outliers, b.outliers);
  EXPECT_EQ(a.outliers_factor, b.outliers_factor);
  EXPECT_EQ(a.normalized, b.normalized);
  EXPECT_EQ(a.normalized_offset, b.normalized_offset);
  EXPECT_EQ(a.normalized_scale, b.normalized_scale);
  EXPECT_EQ(a.normalized_offset_effective, b.normalized_offset_effective);
  EXPECT_EQ(a.normalized_scale_effective, b.normalized_scale_effective);
  EXPECT_EQ(a.filter, b.filter);
  EXPECT_EQ(a.filter_expression, b.filter_expression);
}

TEST(Variable_options, unprepared_keeps_missing_values_and_prepares_nothing_else) {
  // The expected record starts from the defaults, so a change by unprepared() to a field other
  // than the two set below would fail.
  const Variable_options u = Variable_options::unprepared();
  Variable_options expected;
  expected.missing = true;
  expected.missing_method = 8;
  expect_same_fields(u, expected);
}

TEST(Variable_options, disable_preparation_keeps_only_the_normalisation) {
  Variable_options o = all_set();
  o.disable_preparation();
  Variable_options expected = all_set();
  // The parameters must survive along with the normalisation: smooth becomes false while
  // smooth_amount stays 0.25 and the filter text stays "x > 0".
  expected.smooth = expected.missing = expected.outliers = expected.filter = false;
  expect_same_fields(o, expected);
}

// Parameters count only under their flag; each row changes one parameter of a record whose
// flags are all off, then checks the same change with that flag on.
TEST(Variable_options, parameters_count_only_under_their_flag) {
  // Lambdas without captures convert to these plain function pointers, so a row can't carry state
  // of its own.
  struct Case {
    const char* name;
    void (*set_flag)(Variable_options&);
    void (*change)(Variable_options&);
  };
  const Case cases[] = {
      {"smooth_amount", [](Variable_options& o) { o.smooth = true; }, [](Variable_options& o) { o.smooth_amount = 9; }},
      {"smooth_along", [](Variable_options& o) { o.smooth = true; }, [](Variable_options& o) { o.smooth_along = "t"; }},
      {"smooth_weight", [](Variable_options& o) { o.smooth = true; }, [](Variable_options& o) { o.smooth_weight = "w"; }},
      {"missing_method", [](Variable_options& o) { o.missing = true; }, [](Variable_options& o) { o.missing_method = 3; }},
      {"outliers_factor", [](Variable_options& o) { o.outliers = true; },
       [](Variable_options& o) { o.outliers_factor = 1; }},
      {"normalized_offset", [](Variable_options& o) { o.normalized = true; },
       [](Variable_options& o) { o.normalized_offset = "min(x)"; }},
      {"normalized_scale", [](Variable_options& o) { o.normalized = true; },
       [](Variable_options& o) { o.normalized_scale = "iqr(x)"; }},
      {"normalized_offset_effective", [](Variable_options& o) { o.normalized = true; },
       [](Variable_options& o) { o.normalized_offset_effective = 4; }},
      {"normalized_scale_effective", [](Variable_options& o) { o.normalized = true; },
       [](Variable_options& o) { o.normalized_scale_effective = 4; }},
      {"filter_expression", [](Variable_options& o) { o.filter = true; },
       [](Variable_options& o) { o.filter_expression = "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variable_options a, b;
    // Only b is changed and a keeps the defaults. Records that compare equal must also hash alike,
    // or a hashed container could hold both.
    c.change(b);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(evo::hash_value(a), evo::hash_value(b));
    c.set_flag(a);
    c.set_flag(b);
    // The hash is not compared here. It is built from the five flags, which agree at this point,
    // so records differing only in a parameter may share a hash.
    EXPECT_FALSE(a == b);
  }
  Variable_options a, b;
  // A flag counts by itself, even when both records still have the same filter expression.
  b.filter = true;
  EXPECT_FALSE(a == b);
  EXPECT_NE(evo::hash_value(a), evo::hash_value(b));
}

TEST(Variable_options, nan_effective_numbers_compare_equal) {
  Variable_options a, b;
  // With the flag off the effective numbers would be ignored, and the test would pass without
  // reaching the NaN case. Under plain == a NaN differs from itself, so a record holding one would
  // not equal its own copy.
  a.normalized = b.normalized = true;
  a.normalized_offset_effective = b.normalized_offset_effective = nan;
  EXPECT_TRUE(a == b);
  b.normalized_offset_effective = 0.0;
  EXPECT_FALSE(a == b);
}

TEST(Variable_options, hash_combines_the_five_flags_in_order) {
  // seed 0, then hash_combine of smooth=1, missing=0, outliers=0, normalized=1, filter=0.
  std::uint64_t seed = 0;
  // The first flag turns 0 into 1 + 0x9e3779b9 = 0x9e3779ba. A zero flag still changes the seed,
  // because the constant and the shifted seed are mixed in each time, so the position of a flag
  // matters. The seed needs 64 bits: the second step's shift by 6 already passes 32.
  for (std::uint64_t v : {1u, 0u, 0u, 1u, 0u}) seed ^= v + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  Variable_options o;
  o.smooth = true;
  o.normalized = true;
  EXPECT_EQ(evo::hash_value(o), seed);
}

TEST(Variable_options_archive, version_2_matches_the_golden_file_and_reads_back) {
  const Variable_options o = all_set();
  // The whole text has to match, so a changed field order, tag or number format fails here even if
  // it would read back correctly.
  EXPECT_EQ(plx_test::to_xml(o, "variable_options"), fixture("variable_options_v2.xml"));
  // Reading starts from a default record, so a field the reader skips keeps its default and
  // differs from o.
  Variable_options back;
  plx_test::from_xml(fixture("variable_options_v2.xml"), "variable_options", back);
  expect_same_fields(back, o);

  Variable_options from_text;
  plx_test::from_text(plx_test::to_text(o), from_text);
  expect_same_fields(from_text, o);

  Variable_options defaults;
  plx_test::from_xml(plx_test::to_xml(Variable_options(), "v"), "v", defaults);
  expect_same_fields(defaults, Variable_options());
}

// Older records end with a row-weight choice, read and dropped; what they lack keeps its default.
TEST(Variable_options_archive, versions_0_and_1_read_their_fields_and_default_the_rest) {
  // Starting from all_set shows which fields the read leaves alone: smooth_weight must still be
  // "w" afterwards, not its default.
  Variable_options v0 = all_set();
  plx_test::from_xml(fixture("variable_options_v0.xml"), "variable_options", v0);
  Variable_options expected0;
  expected0.smooth = true;
  expected0.smooth_amount = 0.75;
  expected0.smooth_along = "t";
  expected0.missing = true;
  expected0.missing_method = 3;
  // Fields a version 0 record lacks keep what the record held before the read.
  Variable_options keep = all_set();
  expected0.smooth_weight = keep.smooth_weight;
  expected0.outliers = keep.outliers;
  expected0.outliers_factor = keep.outliers_factor;
  expected0.normalized = keep.normalized;
  expected0.normalized_offset = keep.normalized_offset;
  expected0.normalized_scale = keep.normalized_scale;
  expected0.normalized_offset_effective = keep.normalized_offset_effective;
  expected0.normalized_scale_effective = keep.normalized_scale_effective;
  expected0.filter = keep.filter;
  expected0.filter_expression = keep.filter_expression;
  expect_same_fields(v0, expected0);

  // Read into a default record, as the settings do, the missing fields are the defaults.
  Variable_options v1;
  plx_test::from_xml(fixture("variable_options_v1.xml"), "variable_options", v1);
  // Compared with version 0, a version 1 record also brings smooth_weight, so "w" here comes from
  // the file.
  Variable_options expected1;
  expected1.smooth_amount = 0.125;
  expected1.smooth_weight = "w";
  expected1.missing = true;
  expected1.missing_method = 1;
  expect_same_fields(v1, expected1);

  // The same version 0 file as above, now read into a default record: smooth_weight ends as the
  // default text instead of "w".
  Variable_options v0_default;
  plx_test::from_xml(fixture("variable_options_v0.xml"), "variable_options", v0_default);
  EXPECT_EQ(v0_default.smooth_weight, "<none>");
}

TEST(Function_options, presets_and_clearing) {
  struct Entry {
    int id;
    bool enabled;
    double complexity;
  };
  // Both tables list only chosen ids; check expects an unlisted id to be disabled with complexity
  // 4. Id 10 is in neither table, so it is expected as {10, false, 4}.
  const Entry default_set[] = {{0, true, 1}, {1, false, 1}, {2, true, 1},  {3, true, 1},  {4, true, 1},
                               {5, true, 1}, {6, true, 2},  {7, true, 3},  {8, true, 3},  {9, false, 1},
                               {11, false, 5}, {13, false, 4}, {15, false, 5}};
  const Entry alternative_set[] = {{0, true, 0},   {1, false, 1},  {2, true, 1},   {3, true, 0},   {4, true, 0},
                                   {5, true, 0},   {6, true, 2},   {7, false, 4},  {8, false, 4},  {9, false, 4},
                                   {11, false, 4}, {13, true, 2},  {15, true, 1},  {23, true, 4},  {24, true, 2},
                                   {27, true, 1},  {28, true, 1},  {35, true, 1},  {44, true, 1}};
  const auto check = [](const Function_options& f, const Entry* begin, const Entry* end) {
    // ASSERT_EQ leaves only this lambda, which is enough to keep the loop from indexing past a
    // short vector.
    ASSERT_EQ(f.ops.size(), 83u);
    for (int id = 0; id < 83; ++id) {
      Entry expected{id, false, 4.0};
      for (const Entry* e = begin; e != end; ++e) {
        if (e->id == id) expected = *e;
      }
      EXPECT_EQ(f.ops[id].enabled, expected.enabled) << id;
      EXPECT_EQ(f.ops[id].complexity, expected.complexity) << id;
    }
  };
  // A newly constructed record must already hold the default set. Each later call works on the
  // result of the one before, so a preset must also reset what the other switched on: id 23 is
  // enabled by the alternative set and must be off again after the default set.
  Function_options f;
  check(f, std::begin(default_set), std::end(default_set));
  f.set_alternative_building_blocks();
  check(f, std::begin(alternative_set), std::end(alternative_set));
  f.set_default_building_blocks();
  check(f, std::begin(default_set), std::end(default_set));
  f.clear_building_blocks();
  // With an empty range each id falls back to the unlisted case, so clearing must set the
  // complexity to 4 as well as disable the entry.
  check(f, nullptr, nullptr);
}

TEST(Function_options_archive, ops_hold_83_entries_after_reading_or_writing) {
  // Differs in both members from the filler entries expected below (disabled, complexity 1), so
  // stored and added entries can be told apart.
  const Op_options probe{true, 7.0};
  for (std::size_t stored : {80u, 83u, 90u}) {
    SCOPED_TRACE(stored);
    Function_options written;
    written.ops.assign(stored, probe);
    const std::string xml = plx_test::to_xml(written, "function_options");
    // Writing brings the writer's own vector to 83 too.
    EXPECT_EQ(written.ops.size(), 83u);

    // A file with `stored` entries, written by hand: the writer itself always stores 83.
    std::string text;
    {
      std::string items;
      for (std::size_t i = 0; i < stored; ++i) {
        // Boost's XML archive writes the class attributes only on the first object of a class;
        // later items have a bare tag.
        items += i == 0 ? "<item class_id=\"1\" tracking_level=\"0\" version=\"0\">" : "<item>";
        items += "<enabled>1</enabled><complexity>7</complexity></item>";
      }
      text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE boost_serialization>\n"
             "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
             "<function_options class_id=\"0\" tracking_level=\"0\" version=\"0\">"
             "<ops><count>" + std::to_string(stored) + "</count><item_version>0</item_version>" + items +
             "</ops></function_options></boost_serialization>\n";
    }
    Function_options read;
    plx_test::from_xml(text, "function_options", read);
    ASSERT_EQ(read.ops.size(), 83u);
    for (std::size_t i = 0; i < 83; ++i) {
      const bool from_file = i < stored;
      EXPECT_EQ(read.ops[i].enabled, from_file) << i;
      // With 80 stored, ids 80 to 82 are filled in as disabled with complexity 1, not the 4 that
      // the default set leaves there. With 90 stored, the last seven are dropped.
      EXPECT_EQ(read.ops[i].complexity, from_file ? 7.0 : 1.0) << i;
    }
  }
}

TEST(Function_options_archive, round_trip_through_both_archive_kinds) {
  Function_options f;
  f.set_alternative_building_blocks();
  // The last slot is checked too, with a complexity that comes back equal only if enough digits
  // are written.
  f.ops[82] = {true, 0.1};
  Function_options from_xml;
  // Cleared first, so that entries already in the target can't pass for ones that were read.
  from_xml.clear_building_blocks();
  plx_test::from_xml(plx_test::to_xml(f, "function_options"), "function_options", from_xml);
  Function_options from_text;
  plx_test::from_text(plx_test::to_text(f), from_text);
  for (const Function_options* g : {&from_xml, &from_text}) {
    ASSERT_EQ(g->ops.size(), 83u);
    for (int i = 0; i < 83; ++i) {
      EXPECT_EQ(g->ops[i].enabled, f.ops[i].enabled) << i;
      EXPECT_EQ(g->ops[i].complexity, f.ops[i].complexity) << i;
    }
  }
}

}  // namespace variable_options_test
