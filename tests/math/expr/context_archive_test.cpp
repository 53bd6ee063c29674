/*
 * Checks how contexts are read from and written to Boost.Serialization archives. Older class
 * versions come from stored XML, with version 1 made by editing the version 2 text, and loading
 * has to fill in what they lack. Version 3 is checked by round trips in XML and text, and two
 * tests expect bad input to be rejected. Several tests set fields before loading, so that a value
 * left over from the target object would show up.
 */
#include "math/expr/expr_archive.hpp"
#include "math/expr/nesting_limit.hpp"

#include "support/archive_text.hpp"

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace context_archive_test {

using math::Context;
namespace op = math::op;

// PLX_TEST_DATA_DIR has to be a string literal, because it is joined to "/" at compile time.
std::string fixture(const char* name) {
  return plx_test::read_file(std::string(PLX_TEST_DATA_DIR "/") + name);
}

TEST(Context_archive, version_0_derives_raw_variables_and_history_limits) {
  Context c;
  // These values must not survive the load: the weight has to go back to 0 and the other two have
  // to be derived anew.
  c.max_history_offset = 5;
  c.set_nest_depth_weight(3.0);
  c.allowed_raw_vars = {};
  plx_test::from_xml(fixture("context_version0.xml"), "context", c);

  EXPECT_EQ(c.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(c.allowed_raw_vars, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(c.nest_depth_weight(), 0.0);
  EXPECT_EQ(c.max_history_offset, 4);
  EXPECT_EQ(c.num_raw_variables, 2);
  EXPECT_EQ(c.num_functions, 1);
  EXPECT_EQ(c.num_inputs, 2);
  // The list is brought to 83 entries, one for each operator in the catalogue, with 0 for those
  // without a stored cost.
  ASSERT_EQ(c.op_complexities.size(), 83u);
  EXPECT_EQ(c.op_complexities[1], 2.5);
  EXPECT_EQ(c.op_complexities[2], 0.0);

  ASSERT_EQ(c.function_context.size(), 1u);
  const Context& nested = c.function_context[0];
  EXPECT_EQ(nested.variable_names, std::vector<std::string>{"u"});
  EXPECT_EQ(nested.allowed_raw_vars, std::vector<std::int32_t>{0});
  EXPECT_EQ(nested.max_history_offset, 4);
  // The nested context has one name and one allowed variable, yet its raw count is 2, the same as
  // in the outer context.
  EXPECT_EQ(nested.num_raw_variables, 2);
  EXPECT_EQ(nested.op_complexities, std::vector<double>(83, 0.0));
}

TEST(Context_archive, version_2_keeps_the_stored_limits_and_pads_complexities) {
  Context c;
  c.set_num_boolean_variable_weight(1.5);
  plx_test::from_xml(fixture("context_version2.xml"), "context", c);
  EXPECT_EQ(c.ops, (std::vector<op::OP_ID>{op::ADD, op::MULTIPLY}));
  EXPECT_EQ(c.max_history_offset, 5);
  // The stored count is kept as it is; deriving it from the largest allowed entry, 4, would give
  // 5.
  EXPECT_EQ(c.num_raw_variables, 6);
  EXPECT_EQ(c.allowed_raw_vars, std::vector<std::int32_t>{4});
  EXPECT_EQ(c.num_boolean_variable_weight(), 0.0);
  ASSERT_EQ(c.op_complexities.size(), 83u);
  // The first 80 costs keep their stored value and the three operators after them get 0.
  for (int i = 0; i < 80; ++i) EXPECT_EQ(c.op_complexities[i], 2.0) << i;
  for (int i = 80; i < 83; ++i) EXPECT_EQ(c.op_complexities[i], 0.0) << i;
}

// Version 1 stores the raw-variable fields but derives the limits from the stored offset, less
// one; the raw count comes from the stored field, or from the largest allowed entry when 0.
TEST(Context_archive, version_1_derives_history_limits_from_the_stored_offset) {
  std::string xml = fixture("context_version2.xml");
  const std::string v2 = "<context class_id=\"0\" tracking_level=\"0\" version=\"2\">";
  // The tag has to match the stored text exactly: if find fails, replace throws std::out_of_range
  // and the test fails there.
  xml.replace(xml.find(v2), v2.size(), "<context class_id=\"0\" tracking_level=\"0\" version=\"1\">");
  Context c;
  c.max_history_offset = 9;
  plx_test::from_xml(xml, "context", c);
  // The stored offset 5 less one gives 4, in place of the 9 set before loading.
  EXPECT_EQ(c.max_history_offset, 4);
  EXPECT_EQ(c.num_raw_variables, 6);
  EXPECT_EQ(c.allowed_raw_vars, std::vector<std::int32_t>{4});

  const std::string six = "<num_raw_variables>6</num_raw_variables>";
  xml.replace(xml.find(six), six.size(), "<num_raw_variables>0</num_raw_variables>");
  Context derived;
  plx_test::from_xml(xml, "context", derived);
  EXPECT_EQ(derived.max_history_offset, 4);
  // With a stored count of 0 the largest allowed entry decides: 4 + 1 = 5.
  EXPECT_EQ(derived.num_raw_variables, 5);
}

// Values that a text format can easily spoil: markup characters in a name, infinity, 0.1, a tiny
// 1e-300, a negative count and contexts nested two levels down.
Context full() {
  Context c;
  c.variable_names = {"x", "<y & z>"};
  c.ops = {op::ADD, op::ATANH};
  c.op_complexities[5] = std::numeric_limits<double>::infinity();
  c.op_complexities[6] = 0.1;
  c.function_context.resize(2);
  c.function_context[1].variable_names = {"a"};
  c.function_context[1].allowed_raw_vars = {2};  // one per name, as loading ensures
  c.function_context[1].function_context.resize(1);
  c.num_functions = 2;
  c.num_inputs = 2;
  c.allowed_raw_vars = {3, 1};
  c.max_history_offset = 7;
  c.num_raw_variables = -2;
  c.set_num_continuous_variable_weight(0.25);
  c.set_num_boolean_variable_weight(-1.0);
  c.set_nest_depth_weight(1e-300);
  return c;
}

TEST(Context_archive, version_3_round_trips_in_xml_and_text_whatever_the_locale) {
  const std::string xml = plx_test::to_xml(full(), "context");
  EXPECT_NE(xml.find("<context class_id=\"0\" tracking_level=\"0\" version=\"3\">"), std::string::npos);
  Context back;
  plx_test::from_xml(xml, "context", back);
  EXPECT_EQ(back, full());

  const std::string text = plx_test::to_text(full());
  Context text_back;
  plx_test::from_text(text, text_back);
  EXPECT_EQ(text_back, full());

  plx_test::Comma_locale comma;
  // The round trips above have already run by now, so a missing locale skips only the comparison
  // of output under a decimal comma.
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
  EXPECT_EQ(plx_test::to_text(full()), text);
  EXPECT_EQ(plx_test::to_xml(full(), "context"), xml);
}

TEST(Context_archive, saving_resizes_complexities_to_the_catalogue) {
  Context c;
  c.op_complexities.resize(90, 4.0);
  const std::string xml = plx_test::to_xml(c, "context");
  // The archive holds all 90 entries, while the saved object itself has 83 afterwards, so saving
  // changes the context it is given.
  EXPECT_NE(xml.find("<count>90</count>"), std::string::npos);
  EXPECT_EQ(c.op_complexities.size(), 83u);
}

TEST(Context_archive, an_unknown_operator_in_ops_is_rejected) {
  std::string xml = fixture("context_version2.xml");
  const std::string five = "<item>5</item>";
  // Valid ids run from 0 to 82, so 83 is the first one that names no operator.
  xml.replace(xml.find(five), five.size(), "<item>83</item>");
  Context c;
  EXPECT_THROW(plx_test::from_xml(xml, "context", c), boost::archive::archive_exception);
}

TEST(Context_archive, nested_contexts_are_bounded_by_the_nesting_limit) {
  // Builds depth contexts in a single line, the root included, which is why the loop starts at 1.
  auto chain = [](int depth) {
    Context root;
    Context* c = &root;
    for (int i = 1; i < depth; ++i) {
      c->function_context.resize(1);
      // The pointer stays valid because a list is not resized again once its element has been
      // entered.
      c = &c->function_context[0];
    }
    return root;
  };
  Context back;
  plx_test::from_text(plx_test::to_text(chain(math::max_nesting_depth)), back);
  EXPECT_EQ(back, chain(math::max_nesting_depth));
  // The limit itself still loads, and one level more has to throw.
  EXPECT_THROW(plx_test::from_text(plx_test::to_text(chain(math::max_nesting_depth + 1)), back),
               boost::archive::archive_exception);
}

}  // namespace context_archive_test
