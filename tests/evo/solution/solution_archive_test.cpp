#include "evo/solution/solution_archive.hpp"

#include "solution_support.hpp"
#include "support/archive_text.hpp"

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace plx_test;
using evo::Solution;

std::string fixture(const char* name) { return read_file(std::string(PLX_TEST_DATA_DIR "/") + name); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// f0 = x0 + 1.5, f1 = sin(x1): the programs of the golden fixtures.
Solution two_equations() {
  const math::Context ctx = search_context({"x", "y"}, 2);
  Solution s;
  EXPECT_TRUE(s.assign_from_expressions({"x0 + 1.5", "sin(x1)"}, ctx));
  return s;
}

void expect_same_programs(const Solution& loaded, const Solution& saved) {
  ASSERT_EQ(loaded.equations.size(), saved.equations.size());
  for (std::size_t i = 0; i < saved.equations.size(); ++i) {
    EXPECT_EQ(loaded.equations[i].ops, saved.equations[i].ops) << i;
    // Live flags are recomputed on load.
    EXPECT_FALSE(loaded.equations[i].dirty);
    EXPECT_EQ(loaded.equations[i].live, std::vector<std::uint8_t>(saved.equations[i].ops.size(), 1)) << i;
  }
}

void expect_unchanged(const Solution& after, const Solution& before) {
  ASSERT_EQ(after.equations.size(), before.equations.size());
  for (std::size_t i = 0; i < before.equations.size(); ++i) EXPECT_EQ(after.equations[i].ops, before.equations[i].ops);
}

TEST(Solution_archive, golden_xml_and_text_of_version_1) {
  const Solution s = two_equations();
  EXPECT_EQ(to_xml(s, "solution"), fixture("solution_v1.xml"));
  EXPECT_EQ(to_text(s), fixture("solution_v1.txt"));

  // Loading replaces the equations the solution held.
  Solution xml = two_equations();
  xml.equations.resize(5);
  from_xml(fixture("solution_v1.xml"), "solution", xml);
  expect_same_programs(xml, s);
  Solution text;
  text.equations.resize(1);
  from_text(fixture("solution_v1.txt"), text);
  expect_same_programs(text, s);
}

TEST(Solution_archive, round_trips_and_empty_solution) {
  Solution s = two_equations();
  // Dead instructions are kept as they are.
  s.equations[1].insert_instruction(0, math::RegisterOp(math::Op(op::INTEGER_CONSTANT), 0, 0, 0));
  s.equations[1].ops[0].op.integer = -7;
  Solution xml;
  from_xml(to_xml(s, "solution"), "solution", xml);
  EXPECT_EQ(xml.equations[1].ops, s.equations[1].ops);
  EXPECT_EQ(xml.equations[1].live, (std::vector<std::uint8_t>{0, 1, 1}));
  Solution text;
  from_text(to_text(s), text);
  EXPECT_EQ(text.equations[1].ops, s.equations[1].ops);
  EXPECT_EQ(text.hash_value(), s.hash_value());

  const Solution empty;
  Solution loaded = two_equations();
  from_xml(to_xml(empty, "solution"), "solution", loaded);
  EXPECT_TRUE(loaded.equations.empty());
  loaded = two_equations();
  from_text(to_text(empty), loaded);
  EXPECT_TRUE(loaded.equations.empty());
}

TEST(Solution_archive, version_0_loads_converted_and_saves_as_version_1) {
  const Solution s = two_equations();
  Solution loaded;
  loaded.equations.resize(3);
  from_xml(fixture("solution_v0.xml"), "solution", loaded);
  expect_same_programs(loaded, s);
  EXPECT_EQ(to_xml(loaded, "solution"), fixture("solution_v1.xml"));
  // Fewer records than equations held, in the text form too.
  Solution from_v0_text = two_equations();
  from_v0_text.equations.resize(4);
  from_text(fixture("solution_v0.txt"), from_v0_text);
  expect_same_programs(from_v0_text, s);
}

TEST(Solution_archive, damaged_archives_raise_and_leave_the_solution_as_it_was) {
  const Solution before = two_equations();
  // An operator id outside the catalogue in the second program.
  const std::string bad_id = replaced(fixture("solution_v0.xml"), "<id>7</id>", "<id>91</id>");
  Solution v0 = before;
  EXPECT_NE(xml_load_error(bad_id, "solution", v0), "");
  expect_unchanged(v0, before);

  // An operand that is not an earlier instruction, in version 1.
  const std::string bad_slot = replaced(fixture("solution_v1.xml"), "<item>1</item>", "<item>9</item>");
  Solution v1 = before;
  EXPECT_NE(xml_load_error(bad_slot, "solution", v1), "");
  // The shared loading path hands nothing over from a failed load.
  expect_unchanged(v1, before);

  // A huge count ends in the archive's input error, not in an allocation of that size.
  const std::string huge = replaced(fixture("solution_v1.xml"), "<count>2</count>", "<count>4000000000</count>");
  Solution counted;
  EXPECT_NE(xml_load_error(huge, "solution", counted), "");
  std::string text = fixture("solution_v0.txt");
  Solution truncated = before;
  EXPECT_THROW(from_text(text.substr(0, text.size() / 2), truncated), boost::archive::archive_exception);
  expect_unchanged(truncated, before);
}

}  // namespace
