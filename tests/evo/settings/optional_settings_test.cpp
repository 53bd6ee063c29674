/*
 * Pins down the settings kept as text in a property tree under dotted paths such as
 * target.data_mode. A getter looks its path up, converts the text and falls back to a default when
 * the key is absent or does not convert, without writing anything. A setter formats the value
 * independently of the locale and changes the first matching key in place, or creates it. Tests
 * that need odd contents, such as duplicate or unknown keys, put them into the tree directly and
 * then go through the getters and setters.
 */
#include "evo/settings/optional_settings.hpp"
#include "evo/settings/settings.hpp"

#include "support/archive_text.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using evo::Desktop_settings;
using evo::Option;
using evo::Option_type;

// The single value under a dotted path, or "<absent>".
std::string stored(const Desktop_settings& s, const char* path) {
  // Reads the tree itself and not a getter, so a default supplied by a getter cannot be mistaken
  // for a stored value.
  const auto value = s.optional_settings.tree().get_optional<std::string>(path);
  return value ? *value : "<absent>";
}

TEST(Optional_settings, key_table) {
  struct Row {
    Option option;
    const char* path;
    Option_type type;
    // One number serves every type: 1 is true for a boolean, and text options carry 0 while their
    // getters answer an empty text.
    double default_value;
  };
  // The rows stand in the order of the real key table, since row i is compared with entry i. A new
  // option must be added at the same place in both.
  const Row rows[] = {
      {Option::weight_expression, "target.weight_expression", Option_type::text, 0},
      {Option::training_selection_expression, "target.training_selection_expression", Option_type::text, 0},
      {Option::validation_selection_expression, "target.validation_selection_expression", Option_type::text, 0},
      {Option::automatically_set_target, "target.automatically_set_target", Option_type::boolean, 1},
      {Option::final_form_simplified, "solutions.final_form_simplified", Option_type::boolean, 1},
      {Option::display_simplifications, "solutions.display_simplifications", Option_type::boolean, 1},
      {Option::expanding_simplifications, "solutions.expanding_simplifications", Option_type::boolean, 1},
      {Option::override_max_history_offset, "solutions.override_max_history_offset", Option_type::integer, 0},
      {Option::override_function_max_history_offset, "solutions.override_function_max_history_offset",
       Option_type::integer, 0},
      {Option::max_num_variables_per_term, "solutions.max_num_variables_per_term", Option_type::integer, 0},
      {Option::data_mode, "target.data_mode", Option_type::integer, 0},
      {Option::data_custom_split_mode, "target.data_custom_split_mode", Option_type::integer, 0},
      {Option::max_delays_per_variable, "target.max_delays_per_variable", Option_type::integer, 0},
      {Option::data_custom_train_fraction, "target.data_custom_train_fraction", Option_type::real, 0.5},
      {Option::data_custom_validation_fraction, "target.data_custom_validation_fraction", Option_type::real, 0.5},
      {Option::data_custom_history_fraction, "target.data_custom_history_fraction", Option_type::real, 0.2},
      {Option::search_id, "search_id", Option_type::text, 0},
      {Option::metadata, "metadata", Option_type::text, 0},
      {Option::data_warnings_shown, "interface.data_warnings_shown", Option_type::text, 0},
  };
  // Checked first and fatally, because the loop below uses the index of a row for the real table
  // as well.
  ASSERT_EQ(std::size(rows), evo::option_count);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const evo::Option_key& key = evo::option_keys[i];
    SCOPED_TRACE(rows[i].path);
    EXPECT_EQ(key.option, rows[i].option);
    // Compares the characters; comparing the two pointers would say nothing about the path.
    EXPECT_STREQ(key.path, rows[i].path);
    EXPECT_EQ(key.type, rows[i].type);
    EXPECT_EQ(key.default_value, rows[i].default_value);
  }
}

TEST(Optional_settings, defaults_are_read_and_never_written) {
  Desktop_settings s;
  EXPECT_EQ(s.data_mode(), 0);
  EXPECT_EQ(s.data_custom_split_mode(), 0);
  EXPECT_EQ(s.max_delays_per_variable(), 0);
  EXPECT_EQ(s.max_num_variables_per_term(), 0);
  EXPECT_EQ(s.data_custom_train_fraction(), 0.5);
  EXPECT_EQ(s.data_custom_validation_fraction(), 0.5);
  EXPECT_EQ(s.data_custom_history_fraction(), 0.2);
  EXPECT_TRUE(s.automatically_set_target());
  EXPECT_TRUE(s.final_form_simplified());
  EXPECT_TRUE(s.display_simplifications());
  EXPECT_TRUE(s.expanding_simplifications());
  EXPECT_EQ(s.weight_expression(), "");
  // Presence is a question of its own: the getter answers an empty text here just as it would for
  // a stored empty one.
  EXPECT_FALSE(s.has_weight_expression());
  EXPECT_EQ(s.training_selection_expression(), "");
  EXPECT_EQ(s.validation_selection_expression(), "");
  EXPECT_EQ(s.search_id(), "");
  EXPECT_EQ(s.metadata(), "");
  // All the reads above went through defaults. The tree being still empty shows that no getter
  // inserts its key.
  EXPECT_TRUE(s.optional_settings.empty());
}

TEST(Optional_settings, values_are_stored_as_text) {
  Desktop_settings s;
  s.set_data_custom_history_fraction(0.2);
  // Seventeen significant digits are enough to read back the same double, hence the long form of
  // 0.2. A number such as 0.5, which is exact, is written without trailing zeros.
  EXPECT_EQ(stored(s, "target.data_custom_history_fraction"), "0.20000000000000001");
  EXPECT_EQ(s.data_custom_history_fraction(), 0.2);
  s.set_data_custom_train_fraction(0.5);
  EXPECT_EQ(stored(s, "target.data_custom_train_fraction"), "0.5");
  // A tiny value with no short decimal form, compared exactly, so a digit lost in writing or
  // reading would show.
  s.set_data_custom_validation_fraction(1e-300 / 3);
  EXPECT_EQ(s.data_custom_validation_fraction(), 1e-300 / 3);
  s.set_final_form_simplified(false);
  EXPECT_EQ(stored(s, "solutions.final_form_simplified"), "false");
  EXPECT_FALSE(s.final_form_simplified());
  s.set_data_mode(-12);
  EXPECT_EQ(stored(s, "target.data_mode"), "-12");
  s.set_max_num_variables_per_term(3);
  EXPECT_EQ(s.max_num_variables_per_term(), 3);
  // The setter must also refresh this cached copy, or code reading the cache would go on with the
  // old limit.
  EXPECT_EQ(s.cached_max_num_variables_per_term, 3);
  s.set_search_id("4");
  // A dot separates keys in a path only; inside a value it is ordinary text.
  s.set_metadata("a.b");
  EXPECT_EQ(stored(s, "search_id"), "4");
  EXPECT_EQ(s.metadata(), "a.b");
}

TEST(Optional_settings, the_classic_locale_writes_the_numbers) {
  // Numbers are formatted under a comma-decimal locale while this object lives. Written with that
  // locale, 0.75 would become 0,75 and would not read back.
  plx_test::Comma_locale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed";
  Desktop_settings s;
  s.set_data_custom_train_fraction(0.75);
  EXPECT_EQ(stored(s, "target.data_custom_train_fraction"), "0.75");
  EXPECT_EQ(s.data_custom_train_fraction(), 0.75);
  // Seven digits are long enough for a locale's digit grouping to show, should it be applied.
  s.set_max_delays_per_variable(1234567);
  EXPECT_EQ(stored(s, "target.max_delays_per_variable"), "1234567");
}

TEST(Optional_settings, texts_that_do_not_convert_read_as_the_default) {
  struct Case {
    const char* path;
    const char* text;
    const char* expected;  // the getter's value, printed
  };
  // The default of the boolean is true, so yes, TRUE and 2 read as true because they do not
  // convert, while 0 and false do convert. For the integer, -2147483648 is the smallest 32-bit
  // value and still fits, whereas 2147483648 is one too large and gives 0. Blanks around a value
  // are accepted; a decimal comma, inf and nan are not.
  const Case cases[] = {
      {"solutions.display_simplifications", "1", "true"},
      {"solutions.display_simplifications", "0", "false"},
      {"solutions.display_simplifications", " 0 ", "false"},
      {"solutions.display_simplifications", "false", "false"},
      {"solutions.display_simplifications", "yes", "true"},
      {"solutions.display_simplifications", "TRUE", "true"},
      {"solutions.display_simplifications", "2", "true"},
      {"target.data_mode", "2.5", "0"},
      {"target.data_mode", "abc", "0"},
      {"target.data_mode", "", "0"},
      {"target.data_mode", " 2 ", "2"},
      {"target.data_mode", "+2", "2"},
      {"target.data_mode", "-2147483648", "-2147483648"},
      {"target.data_mode", "2147483648", "0"},
      {"target.data_custom_train_fraction", "0,7", "0.5"},
      {"target.data_custom_train_fraction", "0.7", "0.7"},
      {"target.data_custom_train_fraction", " 7e-1\t", "0.7"},
      {"target.data_custom_train_fraction", "inf", "0.5"},
      {"target.data_custom_train_fraction", "nan", "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " = '" + c.text + "'");
    Desktop_settings s;
    // Written straight into the tree, since a setter would only store well-formed text.
    s.optional_settings.tree().put(c.path, c.text);
    std::string got;
    // The path decides which getter is asked, and every other path ends at the train fraction. A
    // case for a further option needs a branch of its own here.
    if (std::string(c.path) == "solutions.display_simplifications") got = s.display_simplifications() ? "true" : "false";
    else if (std::string(c.path) == "target.data_mode") got = std::to_string(s.data_mode());
    else {
      std::ostringstream os;
      os << s.data_custom_train_fraction();
      got = os.str();
    }
    EXPECT_EQ(got, c.expected);
    // Reading never changes the stored text.
    EXPECT_EQ(stored(s, c.path), c.text);
  }
}

TEST(Optional_settings, history_overrides_fall_back_to_the_callers_value) {
  Desktop_settings s;
  // The fallback is the argument, not the 0 in the key table, so the caller's own limit comes back
  // while nothing is stored.
  EXPECT_EQ(s.override_max_history_offset(7), 7);
  EXPECT_EQ(s.override_function_max_history_offset(-1), -1);
  s.set_override_max_history_offset(0);
  // A stored 0 is a value like any other and wins over the 7 passed in.
  EXPECT_EQ(s.override_max_history_offset(7), 0);
  s.set_override_function_max_history_offset(5);
  EXPECT_EQ(s.override_function_max_history_offset(-1), 5);
}

TEST(Optional_settings, setting_creates_the_path_once_and_keeps_positions) {
  Desktop_settings s;
  s.set_data_mode(2);
  // A reference into the live tree, not a copy, so the later calls to setters show through it and
  // through target below.
  const auto& root = s.optional_settings.tree();
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root.begin()->first, "target");
  const auto& target = root.begin()->second;
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target.begin()->first, "data_mode");
  EXPECT_EQ(target.begin()->second.data(), "2");

  s.set_weight_expression("x");
  s.set_metadata("m");
  s.set_data_mode(1);
  // The weight went under the existing target branch and only metadata was added at the top, so
  // there are two children, not three.
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.begin()->first, "target");
  auto it = target.begin();
  EXPECT_EQ(it->first, "data_mode");
  // The value was replaced where it stood: data_mode is still the first child, ahead of the weight
  // added after it.
  EXPECT_EQ(it->second.data(), "1");
  EXPECT_EQ((++it)->first, "weight_expression");
}

TEST(Optional_settings, weight_expression_presence_and_removal) {
  Desktop_settings s;
  // Removing an absent key must not create the target branch on the way.
  s.remove_weight_expression();  // nothing to remove
  EXPECT_TRUE(s.optional_settings.empty());

  s.set_weight_expression("");
  // An empty weight text still counts as present; only removal takes the key away.
  EXPECT_TRUE(s.has_weight_expression());
  EXPECT_EQ(s.weight_expression(), "");

  // A loaded tree may hold the key twice: every copy goes, "target" and its other keys stay.
  auto& target = s.optional_settings.tree().get_child("target");
  // push_back adds a second copy beside the first, where put would have overwritten it.
  target.push_back({"weight_expression", boost::property_tree::ptree("w")});
  s.set_data_mode(1);
  s.remove_weight_expression();
  EXPECT_FALSE(s.has_weight_expression());
  EXPECT_EQ(s.data_mode(), 1);
  EXPECT_EQ(s.optional_settings.tree().count("target"), 1u);
}

TEST(Optional_settings, the_first_of_two_equal_keys_is_read) {
  Desktop_settings s;
  auto& root = s.optional_settings.tree();
  boost::property_tree::ptree first;
  first.put("data_mode", "1");
  boost::property_tree::ptree second;
  second.put("data_mode", "2");
  // Two branches of the same name, which the setters do not make because they reuse the first one.
  root.push_back({"target", first});
  root.push_back({"target", second});
  EXPECT_EQ(s.data_mode(), 1);
  s.set_data_mode(3);
  // The setter changes the branch the getter reads. The second keeps its 2, so reading and writing
  // agree on the first match.
  EXPECT_EQ(root.front().second.get<std::string>("data_mode"), "3");
  EXPECT_EQ(root.back().second.get<std::string>("data_mode"), "2");
}

TEST(Optional_settings, unknown_keys_survive_copies) {
  Desktop_settings s;
  // A key no option here knows. It has to travel with the settings, so that what it holds is not
  // lost.
  s.optional_settings.tree().put("plugin.colour", "blue");
  s.set_data_mode(2);
  const Desktop_settings copy(s);
  EXPECT_EQ(stored(copy, "plugin.colour"), "blue");
  EXPECT_EQ(copy.data_mode(), 2);
  // The copy is deep.
  s.optional_settings.tree().put("plugin.colour", "red");
  EXPECT_EQ(stored(copy, "plugin.colour"), "blue");
}

}  // namespace
