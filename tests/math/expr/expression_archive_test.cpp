/*
 * Checks that expression trees survive a trip through Boost text and XML archives and that
 * malformed archives are refused with an exception. One sample tree, add_x_nan(), is written,
 * compared with stored golden files and read back, while op_xml() and nested_xml() assemble
 * archives by hand to reach ids and depths that normal saving would not give. The XML strings
 * therefore have to follow the layout the archive writes, including its class attributes.
 */
#include "math/expr/expr_archive.hpp"
#include "math/expr/nesting_limit.hpp"

#include "support/archive_text.hpp"

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using math::Expression;
using math::Op;
namespace op = math::op;

// add(x, NaN) with meaningless fields filled in, so that the archive must carry them too.
Expression add_x_nan() {
  Op x(op::INPUT_VARIABLE);
  x.real = 7.5;
  x.integer = -4;
  x.misc_index = 9;
  Op add(op::ADD);
  add.real = std::numeric_limits<double>::infinity();
  // A default Op holds NaN in real, which makes it the NaN argument.
  return Expression(add, {Expression(x), Expression(Op())});
}

// Compares field by field as well as with ==, so the result does not depend on which fields ==
// takes into account. NaN needs its own branch, because EXPECT_EQ on two NaN values fails.
void expect_identical(const Expression& a, const Expression& b) {
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.op.id, b.op.id);
  if (!(std::isnan(a.op.real) && std::isnan(b.op.real))) {
    EXPECT_EQ(a.op.real, b.op.real);
  }
  EXPECT_EQ(a.op.integer, b.op.integer);
  EXPECT_EQ(a.op.x_index, b.op.x_index);
  EXPECT_EQ(a.op.misc_index, b.op.misc_index);
  // ASSERT returns from this call when the sizes differ, which keeps the loop from indexing past
  // the end of b.args.
  ASSERT_EQ(a.args.size(), b.args.size());
  for (std::size_t i = 0; i < a.args.size(); ++i) expect_identical(a.args[i], b.args[i]);
}

TEST(Expression_archive, xml_matches_the_golden_file_and_reloads_every_field) {
  const std::string xml = plx_test::to_xml(add_x_nan(), "expression");
  EXPECT_EQ(xml, plx_test::read_file(PLX_TEST_DATA_DIR "/expression_add_x_nan.xml"));

  Expression back;
  plx_test::from_xml(xml, "expression", back);
  expect_identical(back, add_x_nan());
  // Naming the values here catches a field lost from add_x_nan() itself, which the comparison of
  // two such trees would miss.
  EXPECT_EQ(back.args[0].op.real, 7.5);
  EXPECT_TRUE(std::isnan(back.args[1].op.real));
  EXPECT_TRUE(std::isinf(back.op.real));
}

TEST(Expression_archive, text_matches_the_golden_file_under_any_locale) {
  const std::string golden = plx_test::read_file(PLX_TEST_DATA_DIR "/expression_add_x_nan.txt");
  EXPECT_EQ(plx_test::to_text(add_x_nan()), golden);
  // While this object lives, a locale with a decimal comma is in force, where 7.5 could come out
  // as 7,5. The golden text was compared once before it; writing and reading are repeated under
  // it.
  plx_test::Comma_locale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
  EXPECT_EQ(plx_test::to_text(add_x_nan()), golden);
  EXPECT_EQ(plx_test::to_xml(add_x_nan(), "expression"),
            plx_test::read_file(PLX_TEST_DATA_DIR "/expression_add_x_nan.xml"));
  Expression back;
  plx_test::from_text(golden, back);
  expect_identical(back, add_x_nan());
}

std::string op_xml(const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
         "<!DOCTYPE boost_serialization>\n"
         "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
         "<op class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
         "\t<id>" + id + "</id>\n\t<real>0</real>\n\t<integer>0</integer>\n"
         "\t<x_index>0</x_index>\n\t<misc_index>0</misc_index>\n</op>\n</boost_serialization>\n";
}

// 82 is the last id accepted and 83 the first refused; -1 and INT32_MAX cover both far ends. The
// ids are spliced in as text, so no Op with an invalid id has to exist first.
TEST(Expression_archive, operator_ids_outside_the_catalogue_are_rejected) {
  Op loaded;
  plx_test::from_xml(op_xml("82"), "op", loaded);
  EXPECT_EQ(loaded.id, op::ATANH);
  for (const std::string id : {"83", "-1", "2147483647"}) {
    EXPECT_EQ(plx_test::xml_load_error(op_xml(id), "op", loaded),
              "operator id " + id + " outside the catalogue");
  }
}

// An XML tree nested `depth` levels deep: negations down to one constant.
std::string nested_xml(int depth) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
      "<!DOCTYPE boost_serialization>\n"
      "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
      "<expression class_id=\"0\" tracking_level=\"0\" version=\"0\">";
  // The class attributes stand only on the first object of each class, so level 1 uses this form
  // and deeper levels use plain_op.
  const std::string op = "<op class_id=\"1\" tracking_level=\"0\" version=\"0\"><id>9</id><real>0</real>"
                         "<integer>0</integer><x_index>0</x_index><misc_index>0</misc_index></op>";
  const std::string plain_op = "<op><id>9</id><real>0</real><integer>0</integer><x_index>0</x_index>"
                               "<misc_index>0</misc_index></op>";
  for (int level = 1; level <= depth; ++level) {
    s += level == 1 ? op : plain_op;
    // The innermost level closes its empty args at once; the others leave args and item open for
    // the next level.
    if (level == depth) {
      s += level == 1 ? "<args class_id=\"2\" tracking_level=\"0\" version=\"0\">" : "<args>";
      s += "<count>0</count><item_version>0</item_version></args>";
    } else {
      s += level == 1 ? "<args class_id=\"2\" tracking_level=\"0\" version=\"0\">" : "<args>";
      s += "<count>1</count><item_version>0</item_version><item>";
    }
  }
  // Closes what the outer levels left open, one pair fewer than depth: for depth 3, two pairs.
  for (int level = depth - 1; level >= 1; --level) s += "</item></args>";
  return s + "</expression>\n</boost_serialization>\n";
}

TEST(Expression_archive, nesting_is_bounded_by_the_one_limit) {
  Expression e;
  plx_test::from_xml(nested_xml(math::max_nesting_depth), "expression", e);
  // Starts at 1 because the root is itself a level; the loop then follows the first argument down
  // to a leaf.
  int depth = 1;
  for (const Expression* p = &e; !p->args.empty(); p = &p->args[0]) ++depth;
  EXPECT_EQ(depth, math::max_nesting_depth);

  EXPECT_EQ(plx_test::xml_load_error(nested_xml(math::max_nesting_depth + 1), "expression", e),
            "nesting deeper than " + std::to_string(math::max_nesting_depth) + " levels");
  // A tree this deep has to be refused while loading, before recursion can use up the stack.
  EXPECT_THROW(plx_test::from_xml(nested_xml(100000), "expression", e),
               boost::archive::archive_exception);
  // The guard unwinds: a normal tree still loads afterwards.
  plx_test::from_xml(plx_test::to_xml(add_x_nan(), "expression"), "expression", e);
  EXPECT_EQ(e, add_x_nan());
}

// Claims 4 * 10^12 items where two are present. Reserving room for the stated count would end in
// an allocation error instead of the archive_exception expected here. The searched text occurs
// once, since both arguments are leaves with a count of 0.
TEST(Expression_archive, a_count_beyond_the_items_fails_without_allocating_it) {
  std::string xml = plx_test::to_xml(add_x_nan(), "expression");
  const std::string two = "<count>2</count>";
  xml.replace(xml.find(two), two.size(), "<count>4000000000000</count>");
  Expression e;
  EXPECT_THROW(plx_test::from_xml(xml, "expression", e), boost::archive::archive_exception);
}

}  // namespace
