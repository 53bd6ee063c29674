/*
 * Checks the lookup functions of math::op, which answer questions about an operator from its
 * integer id. The first test compares them, id by id, with a text table that read_table loads from
 * the test data directory and splits into rows of raw cell text. The other tests carry their
 * expectations inline: the exact symbols, the answers for ids outside the catalogue, and the
 * members of the named groups.
 */
#include "math/expr/op_catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  std::vector<std::string> cells;  // id, identifier, arity, form, column, fields, long name, symbol
};

// Text without a quote at both ends comes back unchanged. The size check keeps a lone quote from
// counting as both the opening and the closing one.
std::string unquote(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// Splits "| a | b |" rows; the quoted cells keep their inner blanks (" + ").
std::vector<Row> read_table() {
  std::ifstream in(PLX_TEST_DATA_DIR "/op_catalog.txt");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Row row;
    // A line without a bar gives npos + 1, which wraps to 0. No cell is then found, and the empty
    // row fails the check for 8 cells in the test.
    std::size_t pos = line.find('|') + 1;
    // A cell is stored once its closing bar is found, so text after the last bar is dropped: "| 0
    // | 1 |" gives two cells.
    for (std::size_t next; (next = line.find('|', pos)) != std::string::npos; pos = next + 1) {
      std::string cell = line.substr(pos, next - pos);
      cell = cell.substr(1, cell.size() - 2);  // the one blank each side of a cell
      row.cells.push_back(cell);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Op_catalog, every_row_matches_the_reference_table) {
  const std::vector<Row> rows = read_table();
  // A file that cannot be opened gives no rows instead of an error, so this check is what reports
  // it.
  ASSERT_EQ(rows.size(), std::size_t(math::op::num_ops));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& c = rows[i].cells;
    ASSERT_EQ(c.size(), 8u) << "row " << i;
    const int id = std::stoi(c[0]);
    SCOPED_TRACE("id " + std::to_string(id));
    // Together with the row count, this makes the table cover every id from 0 to num_ops - 1 once
    // and in order.
    EXPECT_EQ(id, int(i));
    EXPECT_EQ(math::op::identifier(id), unquote(c[1]));
    EXPECT_EQ(math::op::arity(id), std::stoi(c[2]));
    // A dash in the form column stands for TOKEN; otherwise the cell holds the number of the form.
    EXPECT_EQ(int(math::op::print_form(id)), c[3] == "-" ? int(math::op::TOKEN) : std::stoi(c[3]));
    EXPECT_EQ(math::op::has_column_kernel(id), c[4] == "1");
    const std::string& f = c[5];
    EXPECT_EQ(math::op::uses_real(id), f.find('R') != std::string::npos);
    EXPECT_EQ(math::op::uses_integer(id), f.find('I') != std::string::npos);
    EXPECT_EQ(math::op::uses_x_index(id), f.find('X') != std::string::npos);
    EXPECT_EQ(math::op::uses_misc_index(id), f.find('M') != std::string::npos);
    EXPECT_EQ(math::op::long_name(id), unquote(c[6]));
    EXPECT_EQ(math::op::symbol(id), unquote(c[7]));
  }
}

TEST(Op_catalog, symbols_carry_blanks_only_for_the_three_spaced_infix_operators) {
  const std::pair<int, const char*> cases[] = {{3, " + "}, {4, " - "}, {16, " = "}, {5, "*"},
                                               {9, "-"},   {0, "c_"},  {1, "n_"},   {2, "x_"}};
  for (auto [id, symbol] : cases) EXPECT_STREQ(math::op::symbol(id), symbol) << id;
}

TEST(Op_catalog, unknown_ids_answer_question_marks_zero_and_false) {
  // The negative ids matter as much as the large ones: a lookup that tested only the upper bound
  // would let -1 through to an index before the table.
  for (int id : {83, 1000, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_STREQ(math::op::long_name(id), "???");
    EXPECT_STREQ(math::op::symbol(id), "???");
    EXPECT_STREQ(math::op::identifier(id), "???");
    EXPECT_EQ(math::op::arity(id), 0);
    EXPECT_EQ(math::op::print_form(id), math::op::TOKEN);
    EXPECT_FALSE(math::op::has_column_kernel(id));
    EXPECT_FALSE(math::op::uses_real(id) || math::op::uses_integer(id) ||
                 math::op::uses_x_index(id) || math::op::uses_misc_index(id));
    EXPECT_FALSE(math::op::is_leaf(id) || math::op::is_constant(id) || math::op::is_history(id) ||
                 math::op::is_custom(id) || math::op::is_statistic(id) ||
                 math::op::is_function_call(id));
  }
}

TEST(Op_catalog, named_groups_hold_exactly_their_ids) {
  using namespace math::op;
  std::vector<int> leaves, history, variable_history, expression_history, custom, statistics;
  // Ids are visited in ascending order, so each vector is sorted and can be compared directly with
  // an ascending list.
  for (int id = 0; id < num_ops; ++id) {
    if (is_leaf(id)) leaves.push_back(id);
    if (is_history(id)) history.push_back(id);
    if (is_variable_history(id)) variable_history.push_back(id);
    if (is_expression_history(id)) expression_history.push_back(id);
    if (is_custom(id)) custom.push_back(id);
    if (is_statistic(id)) statistics.push_back(id);
  }
  // Groups may overlap: 17 is also a custom operator, 45 a variable history, and 67 and 69 are
  // also statistics.
  EXPECT_EQ(leaves, (std::vector<int>{0, 1, 2, 17, 21, 45, 46, 67, 69, 72, 73, 74}));
  EXPECT_EQ(variable_history, (std::vector<int>{45, 46, 72, 73, 74}));
  EXPECT_EQ(expression_history, (std::vector<int>{47, 48, 75, 76, 77}));
  EXPECT_EQ(history, (std::vector<int>{45, 46, 47, 48, 72, 73, 74, 75, 76, 77}));
  EXPECT_EQ(custom, (std::vector<int>{17, 18, 19, 20}));
  // First id, last id and size together pin an unbroken run, because the ids are distinct and
  // ascending and 69 - 56 + 1 = 14.
  EXPECT_EQ(statistics.front(), 56);
  EXPECT_EQ(statistics.back(), 69);
  EXPECT_EQ(statistics.size(), 14u);
  for (int id : variable_history) EXPECT_EQ(arity(id), 0);
  for (int id : expression_history) EXPECT_EQ(arity(id), 1);
  EXPECT_TRUE(is_constant(0) && is_constant(1) && !is_constant(2));
  EXPECT_TRUE(is_function_call(FUNCTION) && !is_function_call(DERIVATIVE));
}

}  // namespace
