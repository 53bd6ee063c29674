#pragma once
// A node of an expression tree: an operator record and its argument subtrees, owned by value.

#include "math/expr/op.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace math {

class Context;
class Expression_visitor;
class Expression_mutator;
struct Print_state;
enum Print_style : int;
class Data_set_view;
class Bytecode;
struct Comparison_memo;
struct Series_row;
struct View_row;
class Bytecode;
template <class T>
class Stack_slots;
template <class T>
class Value_stack;
template <class T>
struct Vec;
struct View_rows;
struct Column_rows;

// A plain value: copying copies the whole subtree, nothing is shared between trees. A node
// normally has as many children as its operator's arity; a nested-function call has one per
// call argument, and a flattened Addition or Multiplication may have more than two.
class Expression {
 public:
  Op op;
  std::vector<Expression> args;

  Expression() = default;
  explicit Expression(const Op& op_) : op(op_) {}
  Expression(const Op& op_, std::vector<Expression> args_) : op(op_), args(std::move(args_)) {}
  // The formula `text` parsed against `context` (math/parse/parse.cpp); the default node
  // (Constant NaN, no children) unless the whole text parses. math::parse_expression reports
  // where a parse stopped.
  Expression(const std::string& text, const Context& context);
  static Expression from_string(const std::string& text, const Context& context);

  // Operators equal by Op's rule and the same arguments, in order and in number.
  bool operator==(const Expression& other) const;

  // The node operation at one row (row evaluation) with the row sources of the settings
  // evaluator (a data-set series row, read as stored) and of constant folding (a plain value
  // vector indexed by x_index).
  static void apply_op_row_double_columns(const Expression& node, const Data_set_view& view,
                                          int series, const int* row, const Series_row* source,
                                          const Context& context, const Stack_slots<double>& slots,
                                          double* out);
  static void apply_op_row_double_folding(const Expression& node, const Data_set_view& view,
                                          int series, const int* row,
                                          const std::vector<double>* values, const Context& context,
                                          const Stack_slots<double>& slots, double* out);

  // ---- Row evaluation at one data row (math/row/). Each writes the value to `out`; NaN where
  // the tree has no value at the row. `view`, `series` and `row` describe the same row as
  // `source`; the caller walks the rows by changing *row between calls. ----
  // The search form: calls of nested functions run `programs` (program i for misc_index i).
  void evaluate_row_double_set(const Data_set_view* view, int series, const int* row,
                               const View_row* source, const Context* context,
                               const std::vector<Bytecode>* programs, Value_stack<double>& stack,
                               double* out) const;
  // The interface form: `programs` is passed on but never run; calls give NaN.
  void evaluate_row_double(const Data_set_view* view, int series, const int* row,
                           const View_row* source, const Context* context,
                           const std::vector<Bytecode>* programs, Value_stack<double>& stack,
                           double* out) const;
  // The deep walkers of the two forms: every Input Variable is read `depth` rows back.
  void walk_row_double_set(const Data_set_view* view, int series, const int* row,
                           const View_row* source, const Context* context,
                           const std::vector<Bytecode>* programs, int depth,
                           Value_stack<double>& stack, double* out) const;
  void evaluate_deep_row_double(const Data_set_view* view, int series, const int* row,
                                const View_row* source, const Context* context,
                                const std::vector<Bytecode>* programs, int depth,
                                Value_stack<double>& stack, double* out) const;
  // The search form's single-precision deep walker, called by the float forms of the
  // occurrences and density statistics (math/series/) at the depth of their statistic.
  void walk_row_float(const Data_set_view* view, int series, const int* row,
                      const View_row* source, const Context* context,
                      const std::vector<Bytecode>* programs, int depth, Value_stack<float>& stack,
                      float* out) const;
  // The constant-folding instance (math/row/evaluator_instances.cpp): Input Variables at the
  // entry read `values` (element x_index), no function bodies, the display statistics and a
  // density cache of its own.
  void evaluate_row_double_folding(const Data_set_view* view, int series, const int* row,
                                   const std::vector<double>* values, const Context* context,
                                   const std::vector<Bytecode>* programs, Value_stack<double>& stack,
                                   double* out) const;
  // Its deep walker over a value vector (x_index i reads element i), called by
  // column_density_folding for the row's own point.
  void walk_row_double_folding(const Data_set_view* view, int series, const int* row,
                               const std::vector<double>* values, const Context* context,
                               const std::vector<Bytecode>* programs, int depth,
                               Value_stack<double>& stack, double* out) const;
  // A variable history form (45, 46, 72, 73, 74) as the expression form over the Input
  // Variable at misc_index's position in the context's allowed_raw_vars (-1 when absent); any
  // other node is copied unchanged.
  static Expression expand_variable_history_op(const Expression& node, const Context& context);

  // ---- Nested-function inlining (math/row/inline.cpp) ----
  // Every Input Variable x_j with 0 <= j < replacements.size() becomes a copy of replacement j;
  // the copies are not visited again.
  void substitute_variables(const std::vector<Expression>& replacements);
  // This call node becomes program misc_index converted to a tree under nested context
  // misc_index, its input variables replaced by the call's arguments. The caller checks the
  // index; one without a program or nested context leaves the call as it is.
  void inline_function_call(const std::vector<Bytecode>& programs, const Context& context);
  // Inlines every call of the tree (arguments first) whose index names a program and a nested
  // context, when the context has nested functions; other calls stay.
  void inline_function_calls(const std::vector<Bytecode>& programs, const Context& context);
  // The same for the walkers that have no programs: calls stay, except that a call with a
  // negative index becomes a Constant NaN without arguments when the context has nested
  // functions.
  void inline_functions(const Context& context);
  // A call node (id 21) where no function body is available becomes a Constant NaN without
  // arguments (math/parse/call_without_body.cpp); any other node is left as it is.
  void replace_call_without_body();

  // ---- Column evaluation over a row list (math/column/). The entries write the node's column
  // into *out, which must not be a slot the evaluation acquires; `rows` and `source` name the
  // same rows. The dispatchers apply the node's operator to operands already in `operands`
  // (operand i in slot first + i) and overwrite `result`, never one of those slots. ----
  static void evaluate_column_double_set(const Expression& node, const Data_set_view* view, int series,
                                         const std::vector<std::int32_t>* rows, const View_rows* source,
                                         const Context* context, const std::vector<Bytecode>& functions,
                                         Value_stack<Vec<double>>* stack, Vec<double>* out);
  static void evaluate_column_float_set(const Expression& node, const Data_set_view* view, int series,
                                        const std::vector<std::int32_t>* rows, const View_rows* source,
                                        const Context* context, const std::vector<Bytecode>& functions,
                                        Value_stack<Vec<float>>* stack, Vec<float>* out);
  static void evaluate_column_double_columns(const Expression& node, const Data_set_view* view, int series,
                                             const std::vector<std::int32_t>* rows, const Column_rows* source,
                                             const Context* context, const std::vector<Bytecode>& functions,
                                             Value_stack<Vec<double>>* stack, Vec<double>* out);
  static void evaluate_column_float_columns(const Expression& node, const Data_set_view* view, int series,
                                            const std::vector<std::int32_t>* rows, const Column_rows* source,
                                            const Context* context, const std::vector<Bytecode>& functions,
                                            Value_stack<Vec<float>>* stack, Vec<float>* out);
  // The lagged evaluator (math/column/lagged.cpp): the node's column at view rows r - lag of
  // the listed rows r, for the nodes the entries have no column form for; it walks the whole
  // subtree itself and never returns to an entry.
  static void evaluate_column_lagged_double_set(const Expression& node, const Data_set_view* view, int series,
                                                const std::vector<std::int32_t>* rows, const View_rows* source,
                                                const Context* context, const std::vector<Bytecode>& functions,
                                                std::int32_t lag, Value_stack<Vec<double>>* stack,
                                                Vec<double>* out);
  static void evaluate_column_lagged_float_set(const Expression& node, const Data_set_view* view, int series,
                                               const std::vector<std::int32_t>* rows, const View_rows* source,
                                               const Context* context, const std::vector<Bytecode>& functions,
                                               std::int32_t lag, Value_stack<Vec<float>>* stack, Vec<float>* out);
  static void evaluate_column_lagged_double_columns(const Expression& node, const Data_set_view* view,
                                                    int series, const std::vector<std::int32_t>* rows,
                                                    const Column_rows* source, const Context* context,
                                                    const std::vector<Bytecode>& functions, std::int32_t lag,
                                                    Value_stack<Vec<double>>* stack, Vec<double>* out);
  static void evaluate_column_lagged_float_columns(const Expression& node, const Data_set_view* view,
                                                   int series, const std::vector<std::int32_t>* rows,
                                                   const Column_rows* source, const Context* context,
                                                   const std::vector<Bytecode>& functions, std::int32_t lag,
                                                   Value_stack<Vec<float>>* stack, Vec<float>* out);
  static void apply_column_op_double_set(const Expression& node, const Data_set_view* view, int series,
                                         const std::vector<std::int32_t>& rows, const View_rows& source,
                                         const Context& context, const Stack_slots<Vec<double>>& operands,
                                         Vec<double>& result);
  static void apply_column_op_float_set(const Expression& node, const Data_set_view* view, int series,
                                        const std::vector<std::int32_t>& rows, const View_rows& source,
                                        const Context& context, const Stack_slots<Vec<float>>& operands,
                                        Vec<float>& result);
  static void apply_column_op_double_columns(const Expression& node, const Data_set_view* view, int series,
                                             const std::vector<std::int32_t>& rows, const Column_rows& source,
                                             const Context& context, const Stack_slots<Vec<double>>& operands,
                                             Vec<double>& result);
  static void apply_column_op_float_columns(const Expression& node, const Data_set_view* view, int series,
                                            const std::vector<std::int32_t>& rows, const Column_rows& source,
                                            const Context& context, const Stack_slots<Vec<float>>& operands,
                                            Vec<float>& result);

  // ---- Display evaluation over a data-set view (math/column/display*.cpp): the double
  // column evaluator without nested-function programs (a call is NaN, queries see calls as
  // written) whose statistics keep the display side's caches. ----
  void evaluate_column_double_view(const Data_set_view* view, int series, const std::vector<std::int32_t>* rows,
                                   const View_rows* source, const Context* context,
                                   Value_stack<Vec<double>>* stack, Vec<double>* out) const;
  // The same at a row lag: entry i is the value at view row rows[i] - depth.
  void evaluate_column_lagged_double_view(const Data_set_view* view, int series,
                                          const std::vector<std::int32_t>* rows, const View_rows* source,
                                          const Context* context, int depth, Value_stack<Vec<double>>* stack,
                                          Vec<double>* out) const;
  // Every row 0 .. n-1 of view series `series` (none when the view has no such series), with
  // the caller's row list (replaced) and stack; the standalone form makes its own and frees it.
  void evaluate_series_double(const Data_set_view& view, std::int32_t series, const Context& context,
                              std::vector<std::int32_t>& rows, Value_stack<Vec<double>>& stack,
                              Vec<double>& result) const;
  void evaluate_series_double_standalone(const Data_set_view& view, std::int32_t series, const Context& context,
                                         Vec<double>& result) const;
  // Calls `callback` with (series, values) for each view series with rows, in order; the
  // values object is reused for the next series, so a callback that keeps them copies them.
  void evaluate_all_double(const Data_set_view& view, const Context& context,
                           const std::function<void(int, Vec<double>&)>& callback) const;
  // The values of every row of every view series, series after series (a value the evaluator
  // gives once for a whole series stands for each of its rows).
  std::vector<double> evaluate_all_rows_double(const Data_set_view& view, const Context& context) const;
  // One row through the display row evaluator: at a view row of a series; at the `count` rows
  // after the series' last (std::length_error for a negative count); at the row after it.
  double evaluate_row_at_double(const Data_set_view& view, std::int32_t series, std::int32_t row,
                                const Context& context) const;
  std::vector<double> evaluate_beyond_series_double(const Data_set_view& view, std::int32_t series,
                                                    const Context& context, std::int32_t count) const;
  double evaluate_next_row_double(const Data_set_view& view, std::int32_t series, const Context& context) const;

  // ---- Row derivative (evo/metrics/row_derivative.cpp) ----
  // The partial derivative with respect to input variable `variable` at view row `row` of
  // `series`, by the chain rule applied node by node to the children's values (the display row
  // evaluator: a nested-function call is NaN) and derivatives. NaN for calls, custom and
  // unknown operators, modulo, and a node with fewer children than its rule reads.
  double row_derivative(const Data_set_view& view, std::int32_t series, std::int32_t row, const Context& context,
                        std::int32_t variable) const;
  // The same on the caller's value stack, which many rows can share; the values are the same.
  double row_derivative(const Data_set_view& view, std::int32_t series, std::int32_t row, const Context& context,
                        std::int32_t variable, Value_stack<double>& stack) const;

  // Exchanges the operator records and the argument vectors in constant time.
  void swap(Expression& other) noexcept {
    std::swap(op, other.op);
    args.swap(other.args);
  }

  // ---- Queries (expression_queries.cpp); pre-order is a node, then its arguments in order ----
  std::int32_t max_function_index() const;  // largest misc_index of a call (id 21), or -1
  std::int32_t max_variable_index() const;  // largest x_index of an Input Variable, or -1
  bool contains_variable(std::int32_t i) const;  // an Input Variable reads i
  bool uses_variable(std::int32_t i) const;  // ... or a variable history form's misc_index is i
  bool has_misc_index(std::int32_t i) const;
  bool calls_function(std::int32_t i) const;
  std::int32_t function_call_arity(std::int32_t i) const;  // most arguments of a call of i
  const Expression* find_function(std::int32_t i) const;  // first call of i, or null
  const Expression* find_last_function(std::int32_t i) const;
  const Expression* largest_function_call() const;  // first call with the most arguments
  const Expression* find_first_op(op::OP_ID id) const;
  bool contains_op(op::OP_ID id) const;
  bool contains_function_call() const;
  bool uses_history() const;
  bool uses_input_variables() const;  // reads data outside the arguments of calls
  std::int32_t size() const;
  std::int32_t num_constants() const;
  std::int32_t num_real_constants() const;
  std::int32_t num_variables_used(const Context& context) const;
  std::int32_t history_depth() const;  // rows the evaluators look back
  std::int32_t nest_depth() const;
  bool is_constant() const;  // the value does not change from row to row
  bool is_elementwise() const;  // every node has a whole-column kernel
  bool contains_subexpression(const Expression& sub, const Context& context) const;
  int count_functions() const;  // nested-function calls anywhere (walkers.cpp)

  // ---- Walks: previsit (false skips the subtree), the arguments, postvisit ----
  void accept_visitor(Expression_visitor& visitor) const;
  void accept_mutator(Expression_mutator& mutator);
  void for_each_function_call(const std::function<void(const Expression&)>& callback) const;

  // ---- Builders: the argument trees are moved into the new node ----
  static Expression make_binary(const Op& record, Expression&& left, Expression&& right);
  static Expression negate(Expression&& e);
  void add(Expression&& other);  // this becomes this + other
  void subtract(Expression&& other);
  void multiply_by(Expression&& other);
  void divide_by(Expression&& other);

  // ---- Variable pruning and relation installation (evo/settings/variable_pruning.cpp) ----
  // Sets bit i of `used` for every variable i below its size that this tree reads: an Input
  // Variable with x_index i, or a variable history form whose stored misc_index is i.
  void mark_used_variables(std::vector<bool>& used) const;
  // Every Input Variable whose x_index is in [0, map.size()) becomes a plain Input Variable of
  // x_index map[x_index]; every other node keeps its fields.
  void remap_variables(const std::vector<int>& map);
  // For each function k < n that the tree never calls: the right side of an equation (else
  // the whole tree) becomes itself + 0*f<k>(), in index order.
  void add_missing_functions(const Context& context, std::int32_t n);

  // ---- In-place rewrites; each returns whether anything changed ----
  bool expand_integer_powers();  // x^n for a whole n from 2 to 16 becomes x*x*...*x
  bool simplify_history_ops(const Context& context);  // trivial delays and windows removed
  void reset();  // the default node (Constant NaN) without arguments
  // Brings the history parameters of this subtree into the context's range: the length of
  // every history form becomes |integer| modulo (max_history_offset + 1), and the raw variable
  // of every variable history form Context::wrap_raw_variable of misc_index (history_wrap.cpp).
  void wrap_history_parameters(const Context& context);

  // ---- Structural rewrites (rewrites.cpp) ----
  // The two sides of the equation this stands for: an equation's or a subtraction's two
  // arguments; a = -b for a two-argument sum a + b; 0 = E for anything else. A side holding a
  // nested-function call is always `second`. True when both sides depend on the data; with
  // `search_children`, a constant first side sends the search into the arguments.
  bool split_sides(Expression& first, Expression& second, bool search_children) const;
  // The signed terms of sums and differences: a - (b + c) gives a, -(b), -(c).
  std::vector<Expression> additive_terms() const;
  void collect_signed_terms(bool negated, std::vector<Expression>& terms) const;
  // Replaces every Input Variable whose x_index, and every variable history form whose stored
  // misc_index, is in `variables` by a Constant holding that column's mean in the view's data.
  void freeze_variables(const std::unordered_set<int>& variables, const Data_set_view& view);
  // Every subtree equal to `target` becomes a copy of `replacement` (not searched again). For
  // an Input Variable target, a variable history form over that variable (its raw variable's
  // position in the context's allowed_raw_vars) becomes the same history form over the
  // replacement: a delay of x fixed at 3 is a delay of 3.
  void replace_subexpression(const Expression& target, const Expression& replacement, const Context& context);
  // Splices nested sums and products into one n-ary node; an equation with more than two
  // arguments loses its last one into a nested equation. Whether anything changed.
  bool flatten();
  // Rewrites n-ary infix nodes into left-nested two-argument nodes. Whether anything changed.
  bool binarize();
  // The largest subtrees built only from operators with column kernels that hold no such
  // operator: variables, history forms, calls, statistics; each once, in first occurrence.
  std::vector<Expression> input_terms() const;
  void collect_input_terms(std::vector<Expression>& terms) const;
  // Occurrences per variable position: an Input Variable counts for its x_index, a variable
  // history form for the position of its wrapped raw variable in allowed_raw_vars (-1 when
  // absent).
  std::map<int, int> variable_use_counts(const Context& context) const;
  void count_variable_uses(const Context& context, std::map<int, int>& counts) const;
  std::set<int> used_variable_positions(const Context& context) const;
  // x_index of every Input Variable and the stored misc_index of every variable history form.
  std::unordered_set<int> variable_indices() const;
  void collect_variable_indices(std::unordered_set<int>& indices) const;
  // Names of the inputs the tree reads, in input order; throws std::runtime_error when it
  // reads an index the context has no input for.
  std::vector<std::string> used_variable_names(const Context& context) const;
  // Solves this equation for its nested function: moves the operations around the f_ call
  // across, recording for each called function the last sum, difference, product or quotient
  // moved (function index to id). True when `right` ends as a lone f_ call.
  bool isolate_function(Expression& left, Expression& right, std::map<int, int>& record) const;
  // Replaces this subtree by a random tree: a leaf with probability p, and leaves likelier
  // with depth; history parameters wrapped. Returns the node count.
  int grow_random(hv::Random_state& state, const Context& context, double p);

  // ---- Simplification (math/parse/simplify*.cpp, rewrite*.cpp, fold*.cpp) ----
  // Rewrites this tree in place into its reduced display form: the canonical pass, the
  // rewrite pass (the rules below and constant folding) and the display pass. `expanding`
  // lets products and quotients of sums be multiplied out. True when the tree now differs.
  bool simplify(const Context& context, bool expanding);
  // The three passes, each bottom-up with at most 100 iterations per node; each returns
  // whether any iteration changed the node or a descendant.
  bool to_canonical_form(const Context& context);
  bool apply_rewrite_rules(const Context& context, bool expanding);
  bool to_display_form(const Context& context);
  // A sum or product with its arguments out of canonical order is sorted; true when it was.
  bool sort_arguments();
  // The two strict weak orders of sibling arguments. The memo belongs to one top-level
  // comparison and answers the repeated comparisons of the same two children.
  static bool canonical_less(const Expression& a, const Expression& b, Comparison_memo& memo);
  static bool display_less(const Expression& a, const Expression& b, Comparison_memo& memo);
  // The rules; each makes at most one rewrite at this node and returns whether it did.
  bool rewrite_operators();  // no negation or subtraction, n-ary sums and products
  bool rewrite_identities(const Context& context);  // x*0, x*1, x/1, x+0, exp(0), 1^x, x^1, phases
  bool rewrite_absolute_values();  // abs(exp(x)), abs(abs(x)), cos(abs(x))
  bool raise_quotients();
  bool rewrite_exp_log();
  bool expand_logarithm();
  bool reduce_integer_fractions();
  bool cancel_factors();
  bool collect_like_terms();
  bool expand_products();  // only under the expanding flag; at most 500 nodes result
  bool restore_signs(const Context& context);  // -1 coefficients and negative terms back
  bool fold_constants(const Context& context);

  // The complexity under the context's operator complexities and weights (complexity.cpp).
  double complexity(const Context& context, const Data_set_view& view) const;

  // ---- Printers (print.cpp, spreadsheet_formula.cpp); format is a printf format for real
  // constants such as "%.15g", or empty / null for parameter letters ----
  void print(std::string& out, const Context& context, const char* format, bool parenthesize,
             Print_style style, Print_state* state) const;
  std::string print_plain(const Context& context, const char* format) const;
  std::string print_html(const Context& context, const char* format) const;
  std::string print_call_syntax(const Context& context, const char* format) const;
  // The one-line key text: no product grouping, no parameter letters. `programs` are the
  // search's nested functions (null on the display side): a call of function i with
  // 0 <= i < programs->size() prints as its inlined body in parentheses, any other call in
  // call form.
  void print_key(std::string& out, const std::vector<Bytecode>* programs, const Context& context,
                 const char* format, bool parenthesised) const;
  // The sub-expression part of a statistics cache key: print_key's text, except that a
  // variable history form names the variable it reads (its raw variable wrapped by
  // Context::wrap_raw_variable), so that two forms reading one variable share a key and two
  // reading different variables never do.
  std::string key_text(const std::vector<Bytecode>* programs, const Context& context,
                       const char* format) const;
  std::string to_string(const Context& context, const char* format) const;
  // "=" and the formula for spreadsheet row `row`; "" when a reference cannot be formed.
  std::string print_spreadsheet_formula(const Context& context, std::int32_t row,
                                        const std::vector<std::string>& column_names) const;
  void dump(int indent, std::ostream& os) const;  // debug listing, one line per node
  std::string dump_text() const;
};

inline void swap(Expression& a, Expression& b) noexcept { a.swap(b); }

}  // namespace math
