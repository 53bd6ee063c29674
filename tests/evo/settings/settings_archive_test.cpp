// The settings archive: field order and form, UUIDs, old class versions, the export of
// Desktop_settings through a base pointer, what is not stored, and the checks on load.

#include "evo/settings/settings_archive.hpp"

#include "math/data/data_set_archive.hpp"
#include "math/expr/expr_archive.hpp"
#include "support/archive_text.hpp"
#include "support/comma_locale.hpp"
#include "utility/archive_io.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/ptree_serialization.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/utility.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace {

using evo::Desktop_settings;
using evo::Original_settings;

// A small search on the example table, with options, seeds and a solution of its own.
Desktop_settings example_settings() {
  // The values are picked to expose losses: the name holds characters that XML must escape, the
  // evaluations exceed 32 bits, and the seed lists differ in length. The custom solution is there
  // to show that it is not stored.
  Desktop_settings s;
  s.set_default_relation(12, 3, false);
  s.name = "search <a> & \"b\"";
  s.set_max_num_variables_per_term(3);
  s.set_metadata("note");
  s.optional_settings.tree().put("unknown.key", "kept");
  s.seed_strings = {{"x*2"}, {"x+1", "3"}};
  s.fitness_metric = 4;
  s.solution_ops = 40;
  s.predictor_samples = 20;
  s.island_count = 3;
  s.add_evaluations(123456789012);
  s.add_custom_solution("x");
  return s;
}

// Each save writes new UUIDs, so two texts can be compared only after every lower-case 8-4-4-4-12
// group has been replaced by one word.
std::string mask_uuids(const std::string& text) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_replace(text, uuid, "UUID");
}

// Changes the first occurrence only. A pattern that is not found is reported as a test failure and
// the text comes back unchanged, so a case cannot pass unnoticed on undamaged input.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives the message of the failed load, or an empty string when the load succeeds.
std::string load_error(const std::string& xml) {
  Original_settings loaded;
  return plx_test::xml_load_error(xml, "settings", loaded);
}

TEST(SettingsArchive, XmlFieldsInOrderAndRoundTrip) {
  Desktop_settings s = example_settings();
  // Set to true so that the false expected after the load shows the flag was left out of the
  // archive.
  s.hidden = true;
  // The cast selects the base class for the archive, since the text is loaded into a plain
  // Original_settings below.
  const std::string xml = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");

  // The tags without a closing bracket belong to elements that may carry attributes. The metric is
  // listed twice because it is written twice.
  const char* order[] = {"<name>", "<uuid>", "<parent_uuid>", "<optional_settings", "<variable_options",
                         "<function_options", "<seed_strings", "<search_relation", "<fitness_metric>",
                         "<data_original", "<context", "<fitness_metric>", "<solution_ops>",
                         "<predictor_samples>", "<island_count>", "<evaluations>"};
  std::size_t at = 0;
  for (const char* tag : order) {
    const std::size_t next = xml.find(tag, at);
    ASSERT_NE(next, std::string::npos) << tag;
    // Moving past the match makes the second <fitness_metric> in the list find a second element
    // instead of the first one again.
    at = next + 1;
  }
  // The second metric follows the context, the first precedes the data set.
  EXPECT_LT(xml.find("<fitness_metric>"), xml.find("<data_original"));
  EXPECT_GT(xml.rfind("<fitness_metric>"), xml.find("</context>"));
  EXPECT_NE(xml.find("<name>search &lt;a&gt; &amp; &quot;b&quot;</name>"), std::string::npos);
  // Other tests edit this tag by its literal text, so a new class version must be changed there as
  // well.
  EXPECT_NE(xml.find("<settings class_id=\"0\" tracking_level=\"1\" version=\"2\" object_id=\"_0\">"),
            std::string::npos);

  Original_settings loaded;
  plx_test::from_xml(xml, "settings", loaded);
  EXPECT_EQ(loaded.name, s.name);
  EXPECT_EQ(loaded.fitness_metric, 4);
  EXPECT_EQ(loaded.solution_ops, 40);
  EXPECT_EQ(loaded.predictor_samples, 20);
  EXPECT_EQ(loaded.island_count, 3);
  EXPECT_EQ(loaded.evaluations.load(), 123456789012);
  EXPECT_EQ(loaded.seed_strings, s.seed_strings);
  EXPECT_EQ(loaded.search_relation, s.search_relation);
  EXPECT_TRUE(loaded.context == s.context);
  EXPECT_EQ(loaded.variable_options.size(), s.variable_options.size());
  EXPECT_EQ(loaded.function_options.size(), s.function_options.size());
  EXPECT_EQ(loaded.metadata(), "note");
  EXPECT_EQ(loaded.optional_settings.tree().get<std::string>("unknown.key"), "kept");
  // Not stored: the custom solutions and the hidden flag.
  EXPECT_TRUE(loaded.custom_solutions.empty());
  EXPECT_EQ(loaded.next_custom_solution_id, 0);
  EXPECT_FALSE(loaded.hidden);
  // Set by the load from the stored option.
  EXPECT_EQ(loaded.cached_max_num_variables_per_term, 3);
  ASSERT_EQ(loaded.data_original->series.size(), s.data_original->series.size());
  EXPECT_EQ(loaded.data_original->series[0].x.size(), s.data_original->series[0].x.size());
  EXPECT_EQ(loaded.data_original->x_stats.size(), s.data_original->x_stats.size());

  // Saved again, only the two UUIDs differ.
  const std::string again = plx_test::to_xml(loaded, "settings");
  // The texts must differ, because a save does not write back the UUIDs that were loaded. The
  // masked comparison after it also covers the stored fields that have no check of their own
  // above.
  EXPECT_NE(again, xml);
  EXPECT_EQ(mask_uuids(again), mask_uuids(xml));
}

TEST(SettingsArchive, TwoSavesDifferOnlyInTheirUuids) {
  const Desktop_settings s = example_settings();
  const std::string a = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  const std::string b = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  EXPECT_NE(a, b);
  EXPECT_EQ(mask_uuids(a), mask_uuids(b));
  // Exactly two UUIDs, besides the data set's hash.
  const std::regex uuid_element("<(uuid|parent_uuid)>[0-9a-f-]{36}</");
  // The distance between the first match and the end iterator is the number of matches.
  EXPECT_EQ(std::distance(std::sregex_iterator(a.begin(), a.end(), uuid_element), std::sregex_iterator()), 2);
}

TEST(SettingsArchive, TheSecondFitnessMetricWins) {
  Desktop_settings s = example_settings();
  s.fitness_metric = 2;
  std::string xml = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  // The last occurrence is the metric after the context. Only that one is changed, so the archive
  // holds 2 first and 7 later, and the load must end with 7.
  const std::size_t second = xml.rfind("<fitness_metric>2</fitness_metric>");
  ASSERT_NE(second, std::string::npos);
  xml.replace(second, std::string("<fitness_metric>2</fitness_metric>").size(), "<fitness_metric>7</fitness_metric>");
  Original_settings loaded;
  plx_test::from_xml(xml, "settings", loaded);
  EXPECT_EQ(loaded.fitness_metric, 7);
}

TEST(SettingsArchive, EveryClassVersionReadsTheSameFields) {
  const Desktop_settings s = example_settings();
  const std::string xml = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  // The archive is written as version 2, so 0 and 1 stand for older files and 3 for a newer one.
  // The version number alone must neither change which fields are read nor refuse the load.
  for (const char* version : {"0", "1", "3"}) {
    // The pattern first occurs in the opening settings tag, so the versions of the nested classes
    // stay as written.
    const std::string old = replace_once(xml, "tracking_level=\"1\" version=\"2\"",
                                         std::string("tracking_level=\"1\" version=\"") + version + "\"");
    Original_settings loaded;
    plx_test::from_xml(old, "settings", loaded);
    EXPECT_EQ(loaded.name, s.name) << version;
    EXPECT_EQ(loaded.island_count, 3) << version;
    EXPECT_EQ(loaded.evaluations.load(), 123456789012) << version;
  }
}

TEST(SettingsArchive, AUuidThatIsNoUuidFailsTheLoad) {
  const std::string xml = plx_test::to_xml(static_cast<const Original_settings&>(example_settings()), "settings");
  const std::size_t open = xml.find("<parent_uuid>") + std::string("<parent_uuid>").size();
  std::string bad = xml;
  // A UUID takes 36 characters, so exactly the value is overwritten and the tags around it stay
  // intact. The failure then comes from the value and not from broken XML.
  bad.replace(open, 36, "not-a-uuid-at-all-xxxxxxxxxxxxxxxxxx");
  EXPECT_NE(load_error(bad), "");
  // The unchanged text loads, which ties the error above to the replaced value.
  EXPECT_EQ(load_error(xml), "");
}

TEST(SettingsArchive, DesktopSettingsThroughABasePointerKeepTheirClass) {
  // The pointer's static type is the base class, so the archive has to record the class of the
  // object itself for the load to create the right one.
  std::shared_ptr<Original_settings> p = std::make_shared<Desktop_settings>(example_settings());
  const std::string xml = plx_test::to_xml(p, "p");
  EXPECT_NE(xml.find("class_name=\"evo::Desktop_settings\""), std::string::npos);

  std::shared_ptr<Original_settings> loaded;
  plx_test::from_xml(xml, "p", loaded);
  auto desktop = std::dynamic_pointer_cast<Desktop_settings>(loaded);
  // The cast succeeds only if the load created a Desktop_settings and not just its base part.
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->name, p->name);
  // The engine part is rebuilt from the stored data.
  EXPECT_EQ(desktop->data_holder->series.size(), p->data_original->series.size());

  // A plain Original_settings is written without a class name and loads as one.
  std::shared_ptr<Original_settings> plain = std::make_shared<Original_settings>(Original_settings::create_default(5, 3, false));
  const std::string plain_xml = plx_test::to_xml(plain, "p");
  // Boost writes the class name only when the object's class differs from the pointer's static
  // type.
  EXPECT_EQ(plain_xml.find("class_name"), std::string::npos);
  // The same pointer still holds the Desktop_settings from above, so the failing cast below also
  // shows that the load replaced the object.
  plx_test::from_xml(plain_xml, "p", loaded);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(std::dynamic_pointer_cast<Desktop_settings>(loaded));
}

TEST(SettingsArchive, TextFormIsTheSameFieldList) {
  const Desktop_settings s = example_settings();
  const std::string text = plx_test::to_text(static_cast<const Original_settings&>(s));
  // A text archive stores a string as its length, a space and the characters, with no escaping, so
  // the name appears exactly as it was set.
  EXPECT_NE(text.find(std::to_string(s.name.size()) + " " + s.name), std::string::npos);
  Original_settings loaded;
  plx_test::from_text(text, loaded);
  EXPECT_EQ(loaded.name, s.name);
  EXPECT_EQ(loaded.search_relation, s.search_relation);
  EXPECT_TRUE(loaded.context == s.context);
  EXPECT_EQ(loaded.evaluations.load(), 123456789012);
  // The cached value follows from the stored option, so the load must derive it in this form too.
  EXPECT_EQ(loaded.cached_max_num_variables_per_term, 3);
  EXPECT_EQ(mask_uuids(plx_test::to_text(loaded)), mask_uuids(text));
}

TEST(SettingsArchive, WritersIgnoreTheProcessLocaleAndKeepNonFiniteValues) {
  Desktop_settings s = example_settings();
  s.variable_options[1].normalized_offset_effective = 0.5;
  // The indexes 1 and 2 need at least three variable options, which the example's relation
  // provides.
  s.variable_options[1].normalized_scale_effective = -std::numeric_limits<double>::infinity();
  s.variable_options[2].normalized_offset_effective = -std::numeric_limits<double>::quiet_NaN();
  std::string xml;
  {
    // The comma locale is confined to this block, so only the writing runs under it and the load
    // further down does not.
    plx_test::Comma_locale comma;
    xml = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  }
  // This is 0.5 with 17 decimals. A writer that followed the locale would put a comma after the 5.
  EXPECT_NE(xml.find("5.00000000000000000e-01"), std::string::npos);
  EXPECT_NE(xml.find(">-inf<"), std::string::npos);
  // The sign of the NaN is kept in the text, as it is for the infinity.
  EXPECT_NE(xml.find(">-nan<"), std::string::npos);
  Original_settings loaded;
  plx_test::from_xml(xml, "settings", loaded);
  EXPECT_EQ(loaded.variable_options[1].normalized_offset_effective, 0.5);
  EXPECT_EQ(loaded.variable_options[1].normalized_scale_effective, -std::numeric_limits<double>::infinity());
  // A NaN is unequal to itself, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(loaded.variable_options[2].normalized_offset_effective));
}

TEST(SettingsArchive, OptionalSettingsHaveThePropertyTreeForm) {
  Desktop_settings s;
  s.optional_settings.tree().put("a.b", "1");
  // The dots are path separators, so a.b and a.c become two children of one node a, while d below
  // is a leaf with an empty value.
  s.optional_settings.tree().put("a.c", "two");
  s.optional_settings.tree().put("d", "");
  const std::string xml = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  const std::string tree_xml = plx_test::to_xml(s.optional_settings.tree(), "optional_settings");
  // Cuts out the element from its opening tag up to its closing tag, then drops the class ids and
  // tabs. Both depend on where the tree sits: inside the settings it is indented deeper and other
  // classes may have taken the lower ids.
  auto element = [](const std::string& text) {
    const std::size_t from = text.find("<optional_settings");
    const std::size_t to = text.find("</optional_settings>");
    static const std::regex class_id(" class_id=\"[0-9]+\"|\t");
    return std::regex_replace(text.substr(from, to - from), class_id, "");
  };
  EXPECT_EQ(element(xml), element(tree_xml));

  Original_settings loaded;
  plx_test::from_xml(xml, "settings", loaded);
  EXPECT_TRUE(loaded.optional_settings.tree() == s.optional_settings.tree());
}

TEST(SettingsArchive, DeeplyNestedOptionsAreRefused) {
  Desktop_settings s;
  std::string key = "k";
  // Each step adds one level, which makes 1101 nested keys with the first. Saving such a tree
  // works, and the limit applies on load.
  for (int i = 0; i < 1100; ++i) key += ".k";
  s.optional_settings.tree().put(key, "deep");
  const std::string xml = plx_test::to_xml(static_cast<const Original_settings&>(s), "settings");
  EXPECT_NE(load_error(xml).find("nested deeper"), std::string::npos);
}

TEST(SettingsArchive, LoadedSettingsMustFitTheirOwnLists) {
  // Each case damages otherwise valid settings in one place and names a part of the message
  // expected from the load. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct Case {
    const char* what;
    void (*damage)(Original_settings&);
    const char* message;
  };
  const Case cases[] = {
      {"fewer function options", [](Original_settings& s) { s.function_options.clear(); }, "function options for"},
      {"fewer variable options", [](Original_settings& s) { s.variable_options.pop_back(); }, "variable options for"},
      {"fewer names", [](Original_settings& s) { s.context.variable_names.pop_back(); }, "variable names for"},
      {"nested names", [](Original_settings& s) { s.context.function_context[0].num_inputs = 9; },
       "function context 0 of the context has"},
      {"fewer contexts", [](Original_settings& s) { s.context.num_functions = 2; }, "function contexts for"},
      {"call beyond functions",
       [](Original_settings& s) { s.search_relation.args.back().op.misc_index = 3; }, "calls function 3"},
      {"negative variable",
       [](Original_settings& s) {
         // The operation must be an input variable as well, since the index is to be read as that
         // of a variable.
         s.search_relation.args.front().op.id = math::op::INPUT_VARIABLE;
         s.search_relation.args.front().op.x_index = -1;
       },
       "reads the variable -1"},
      {"no instructions", [](Original_settings& s) { s.solution_ops = 0; }, "solution_ops 0"},
      {"huge programs", [](Original_settings& s) { s.solution_ops = 1 << 30; }, "solution_ops"},
      {"negative samples", [](Original_settings& s) { s.predictor_samples = -1; }, "predictor_samples -1"},
      {"too many islands", [](Original_settings& s) { s.island_count = 100000; }, "island_count 100000"},
  };
  for (const Case& c : cases) {
    // Every case starts from new settings, so the damage of one cannot cause the message of the
    // next.
    Original_settings s = Original_settings::create_default(8, 3, false);
    s.name = "broken";
    // Some cases change the first or the last argument of the relation, which must exist before
    // they run.
    ASSERT_EQ(s.search_relation.args.size(), 2u);
    c.damage(s);
    // The damaged settings are saved without complaint, since the checks belong to the load.
    const std::string message = load_error(plx_test::to_xml(s, "settings"));
    // The message must name the search, so that a user with several of them can tell which one is
    // broken.
    EXPECT_NE(message.find("the search 'broken'"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

TEST(SettingsArchive, AVariableBeyondTheInputsIsLeftToTheProjectRepair) {
  Original_settings s = Original_settings::create_default(8, 3, false);
  s.search_relation.args.front().op.id = math::op::INPUT_VARIABLE;
  // With indexes counted from 0, num_inputs is the first one past the end. Unlike the index -1 in
  // the cases above, it must not fail the load.
  s.search_relation.args.front().op.x_index = s.context.num_inputs;
  EXPECT_EQ(load_error(plx_test::to_xml(s, "settings")), "");
}

TEST(SettingsArchive, AnEmptyDataSetStaysEmpty) {
  // Settings without a default relation hold no series, and the load must not add one.
  const Desktop_settings s;
  Original_settings loaded;
  plx_test::from_xml(plx_test::to_xml(static_cast<const Original_settings&>(s), "settings"), "settings", loaded);
  EXPECT_TRUE(loaded.data_original->series.empty());
}

}  // namespace

namespace {

// Two pointers to one settings object, the second a reference back to the first.
using Pointer_pair = std::pair<std::shared_ptr<evo::Original_settings>, std::shared_ptr<evo::Original_settings>>;

TEST(SettingsArchive, DamagedPointerIdsAreRefused) {
  Pointer_pair pair;
  pair.first = std::make_shared<Desktop_settings>(example_settings());
  // Both pointers share one object, so the archive writes it once and then only a reference to its
  // id.
  pair.second = pair.first;
  const std::string xml = plx_test::to_xml(pair, "pair");
  {
    Pointer_pair loaded;
    plx_test::from_xml(xml, "pair", loaded);
    ASSERT_TRUE(loaded.first);
    // Equal pointers show that the sharing survived and that no second object was created.
    EXPECT_EQ(loaded.first, loaded.second);
    EXPECT_TRUE(std::dynamic_pointer_cast<Desktop_settings>(loaded.first));
  }
  const std::size_t reference = xml.find("class_id_reference=");
  ASSERT_NE(reference, std::string::npos) << xml.substr(0, 600);
  // Takes the attributes up to the closing bracket, without it, so that a replacement leaves the
  // tag well formed.
  const std::string reference_tag = xml.substr(reference, xml.find('>', reference) - reference);
  // The search starts at the pointer's own <px element, because the elements around it can carry a
  // class_id too.
  const std::size_t first_class = xml.find("class_id=\"", xml.find("<px"));
  const std::string first_tag = xml.substr(first_class, xml.find('>', first_class) - first_class);
  struct Case {
    std::string from, to;
  };
  // The first four cases damage the object itself: an unknown class id, a missing class name, a
  // negative id and the name of another class. The last three damage the reference: two wrong
  // class ids and an object id other than the _0 of the first pointer.
  const Case cases[] = {
      {first_tag, "class_id=\"9\" class_name=\"evo::Desktop_settings\" tracking_level=\"1\" version=\"2\" object_id=\"_0\""},
      {first_tag, "class_id=\"0\" tracking_level=\"1\" version=\"2\" object_id=\"_0\""},
      {first_tag, "class_id=\"-7\" tracking_level=\"1\" version=\"2\" object_id=\"_0\""},
      {first_tag, "class_id=\"2\" class_name=\"math::Context\" tracking_level=\"1\" version=\"2\" object_id=\"_0\""},
      {reference_tag, "class_id_reference=\"0\" object_id_reference=\"_0\""},
      {reference_tag, "class_id_reference=\"77\" object_id_reference=\"_0\""},
      {reference_tag, "class_id_reference=\"1\" object_id_reference=\"_1\""},
  };
  for (const Case& c : cases) {
    // The replacement must match the written text exactly. A tag that no longer occurs is reported
    // by replace_once, and the unchanged archive would then load without an error.
    const std::string bad = replace_once(xml, c.from, c.to);
    Pointer_pair loaded;
    // Only the failure itself is required here, so the wording of the message may change freely.
    EXPECT_NE(plx_test::xml_load_error(bad, "pair", loaded), "") << c.to;
  }
}

}  // namespace
