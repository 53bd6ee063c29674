#pragma once
// What an expression is evaluated and printed against: variable names, the building blocks
// and their complexities, the nested functions' contexts, and the history limits.

#include "math/expr/op.hpp"
#include "utility/random.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace math {

class Bytecode;
class Data_set_view;
class Expression;

// A plain value; nested contexts are owned by value. Read concurrently by every search
// thread: everything but assignment, loading and the setters is const, and the random
// drawing advances only the caller's generator.
class Context {
 public:
  // The fields, in archive order.

  // Display name of each input variable, indexed by x_index.
  std::vector<std::string> variable_names;
  // The building blocks a search may use; empty means every operator.
  std::vector<op::OP_ID> ops;
  // Complexity of each operator, indexed by id; op::num_ops entries.
  std::vector<double> op_complexities;
  // The context of nested function i, at position i.
  std::vector<Context> function_context;
  // Number of nested functions a formula may call.
  std::int32_t num_functions = 0;
  // Number of input variables random operators may read (x_index is drawn below it).
  std::int32_t num_inputs = 0;
  // The raw data variable (data-set column) of each input variable, by position; also the
  // raw variables the variable history forms may read.
  std::vector<std::int32_t> allowed_raw_vars;
  // The largest delay or window, in rows, that history operators may reach.
  std::int32_t max_history_offset = 0;
  // Modulus for the raw variable of a variable history form; 0 means derive it from
  // allowed_raw_vars. Not the same as raw_variable_count().
  std::int32_t num_raw_variables = 0;

  // No names, every operator, complexities 1.0, nothing else.
  Context();

  // Every field equal; doubles compare as doubles (a NaN equals nothing).
  bool operator==(const Context& other) const;
  // The same without ops, op_complexities and the three weights, here and in the nested
  // contexts (whose weights the setters keep in step with this one's).
  bool equal_ignoring_ops(const Context& other) const;
  // Equal contexts hash alike.
  std::uint64_t hash_value() const;

  // The largest entry of allowed_raw_vars plus 1 (possibly 0 or below when every entry is
  // negative); 0 when the list is empty.
  std::int32_t raw_variable_count() const;
  // The first position of raw variable v in allowed_raw_vars, or -1.
  std::int32_t raw_variable_position(std::int32_t v) const;
  // The variable a node reads: x_index for an Input Variable, otherwise the node's history
  // variable, |misc_index| modulo the raw variable count, or misc_index itself when the
  // context has no count (num_raw_variables 0 and no allowed raw variable above -1).
  std::int32_t node_variable_index(const Op& node) const;
  // Whether a variable history node reads raw variable r, by node_variable_index's rule (the
  // row derivative's test for the history forms).
  bool history_refers_to(const Expression& node, std::int32_t r) const;
  // Whether the variable history forms may read raw variable i: i is below the history
  // modulus (num_raw_variables, or the largest allowed raw variable plus 1) and listed in
  // allowed_raw_vars (row evaluation).
  bool is_allowed_raw_variable(std::int32_t i) const;
  // The raw variable a history operator's index i names: |i| modulo the raw variable count
  // (num_raw_variables, or the largest allowed raw variable plus 1); 0 when that count is 0.
  // Unlike node_variable_index, no count gives 0, not i.
  std::int32_t wrap_raw_variable(std::int32_t i) const;
  // The context's part of a statistics cache key: the variable names joined by ";", "" for
  // none (row evaluation).
  std::string cache_key_text() const;
  // Data type of input variable i: 1 boolean, 2 numeric (also for a negative raw column, an
  // index outside allowed_raw_vars, or a view without a data set).
  std::int32_t variable_kind(std::int32_t i, const Data_set_view& view) const;
  // Rows a tree with history can be evaluated on: for each selected series,
  // max(0, rows - max(0, max_history_offset)), summed.
  std::int32_t num_usable_rows(const Data_set_view& view) const;

  // Sets max_history_offset and num_raw_variables here, then (nested_offset, 0, raw_count) in
  // every nested context.
  void set_history_limits(std::int32_t offset, std::int32_t nested_offset, std::int32_t raw_count);
  void set_max_history_offset(std::int32_t offset) { max_history_offset = offset; }
  // Appends an input variable reading raw column raw_index (-1: none); num_raw_variables
  // grows to cover it.
  void add_variable(std::string name, std::int32_t raw_index);
  // True when ops is empty or holds id.
  bool allows_op(op::OP_ID id) const;
  // Whether some nested context's operator list holds a history operator (45 to 48, 72 to 77),
  // searched depth-first through the nested contexts; this context's own list does not count.
  bool uses_history_ops() const;

  // Complexity weights of the variable terms. Each setter also sets the nested contexts.
  double num_continuous_variable_weight() const { return num_continuous_variable_weight_; }
  double num_boolean_variable_weight() const { return num_boolean_variable_weight_; }
  double nest_depth_weight() const { return nest_depth_weight_; }
  void set_num_continuous_variable_weight(double w);
  void set_num_boolean_variable_weight(double w);
  void set_nest_depth_weight(double w);

  // Random drawing on the caller's generator (random_op.cpp). The draws are fixed: a seeded
  // search repeats them exactly. When nothing in ops fits, the drawing does not loop: it
  // draws from the other kind (leaf or operator) within the arity, or returns a constant.

  // A random id of arity at most n; a leaf when n < 3, else a leaf one time in five.
  op::OP_ID random_op(std::int32_t n, hv::Random_state& state) const;
  // A random id of arity at most n; a constant, without drawing, when num_inputs is 0.
  op::OP_ID random_op_with_arity(std::int32_t n, hv::Random_state& state) const;
  // A random record of random_op(leaf ? 0 : 3).
  Op random_tree_node(bool leaf, hv::Random_state& state) const;
  // A random record of random_op_with_arity(n).
  Op make_random_node(std::int32_t n, hv::Random_state& state) const;

  // Debug listing of the fields, nested contexts indented by two more blanks.
  std::string dump_text(const std::string& prefix = "") const;

  // The token of one node, its arguments ignored, appended to out (print.cpp). `format` is a
  // printf format for real constants ("%.15g"), other text printed for them, or null.
  void print_token(std::string& out, const Op& node, const char* format, bool use_identifier) const;
  // Whether `child`, as argument `position` of `parent`, is printed in parentheses.
  static bool needs_parentheses(const Op& parent, const Op& child, int position);

  // ---- Complexity (complexity.cpp); an id without an entry in op_complexities costs 0 ----
  // op_complexity, plus the rounded weighted variable part unless all three weights are 0.
  double complexity(const Expression& e, const Data_set_view& view) const;
  // The sum of op_complexities over all nodes.
  double op_complexity(const Expression& e) const;
  // Per additive term the repeated continuous variables and the boolean ones, weighted, plus
  // the nesting weight; rounded half away from zero.
  double weighted_variable_complexity(const Expression& e, const Data_set_view& view) const;
  // The operator complexities of the tree of instruction i, an instruction used twice counted
  // twice; 0 for an index outside the program. bytecode_complexity is that of the last one.
  double instruction_complexity(const Bytecode& program, std::int32_t i) const;
  double bytecode_complexity(const Bytecode& program) const;

 private:
  bool equal_fields(const Context& other, bool with_ops) const;
  // The modulus of the history variable rule, or 0 when there is none.
  std::int64_t history_variable_modulus() const;

  // The archive reads and writes the weights of each level on their own (expr_archive.cpp).
  template <class Archive>
  friend void serialize(Archive& ar, Context& c, unsigned int version);

  double num_continuous_variable_weight_ = 0.0;
  double num_boolean_variable_weight_ = 0.0;
  double nest_depth_weight_ = 0.0;
};

}  // namespace math
