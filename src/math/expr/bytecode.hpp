#pragma once
// Register programs: the linear form in which the search keeps, evolves and stores equations.
//
// Each instruction applies one catalogue operator to the values of up to three earlier
// instructions (its operand slots below the operator's arity); the last instruction is the
// value of the program. Instructions the last one does not reach are dead: they stay, are
// mutated with the rest and may become live again when an operand is redrawn.
//
// A program denotes a tree in which an instruction used twice appears twice, so a short
// program can denote an astronomically large tree (64 instructions each using the previous
// one twice denote 2^64 nodes). The counts below are per path, as the error metrics need,
// but are computed once per instruction and saturate; conversions to trees and text refuse
// trees above max_program_tree_size nodes or deeper than max_nesting_depth levels.
//
// An operand slot below the arity that does not name an earlier instruction cannot come from
// compilation, mutation or loading, only from direct edits of `ops`. Such a slot is never
// followed: the live flags and counts skip it, conversion puts the default node (Constant NaN)
// in its place and printing "???".

#include "math/expr/expression.hpp"
#include "math/expr/op.hpp"
#include "utility/random.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace math {

class Context;
class Data_set_view;
struct Call_frame;
template <class T>
class Value_stack;
template <class T>
struct Vec;
template <class T, class Source>
struct Call_site;
struct View_rows;
struct Column_rows;

// The largest tree, in nodes, that a program is converted to or printed as.
inline constexpr std::int64_t max_program_tree_size = 1'000'000;

// One instruction.
struct RegisterOp {
  // The default instruction has every field zero: a Constant 0.0 over slots {0, 0, 0}.
  Op op{op::CONSTANT};
  // Operand slots: indexes of earlier instructions. Slots at or above the arity are carried,
  // compared, edited and archived but never used as operands.
  std::array<std::int32_t, 3> r{0, 0, 0};

  RegisterOp() = default;
  RegisterOp(const Op& op_, std::int32_t r0, std::int32_t r1, std::int32_t r2)
      : op(op_), r{r0, r1, r2} {}
  // A random instruction for index i (randomize on a zeroed instruction).
  RegisterOp(std::int32_t i, hv::Random_state& state, const Context& context);

  // Field by field, whatever the operator uses: id, real (two NaN equal), integer, x_index,
  // misc_index and the three slots.
  bool operator==(const RegisterOp& other) const;
  bool operator!=(const RegisterOp& other) const { return !(*this == other); }

  // Applies the instruction at one data row (math/row/bytecode_eval.cpp): a, b, c are the
  // registers its operand fields name, read only up to the operator's arity; an Input
  // Variable evaluates argument x_index of the frame's call. Operators without a row form give
  // NaN.
  void apply_row_double_set(const Data_set_view* view, int series, const int* row,
                            const Call_frame* frame, const Context* context, const double* a,
                            const double* b, const double* c, double* out) const;

  // Applies the instruction over whole columns (math/column/nested_program.cpp) for the
  // programs that a call site runs: a, b, c are the registers its operand fields name, read
  // only up to the operator's arity (a three-operand kernel may expand them in place); `out`
  // is its own register. An Input Variable evaluates argument x_index of the call in the
  // caller's setting; the variable history forms read the caller's view under the function's
  // context; every operator without a program form gives the NaN column.
  void apply_column_op_float_set(const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
                                 const Call_site<float, View_rows>& call, const Context& context, Vec<float>* a,
                                 Vec<float>* b, Vec<float>* c, Vec<float>& out) const;
  void apply_column_op_double_columns(const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
                                      const Call_site<double, Column_rows>& call, const Context& context,
                                      Vec<double>* a, Vec<double>* b, Vec<double>* c, Vec<double>& out) const;
  void apply_column_op_float_columns(const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
                                     const Call_site<float, Column_rows>& call, const Context& context,
                                     Vec<float>* a, Vec<float>* b, Vec<float>* c, Vec<float>& out) const;

  // ---- Random instructions and mutation (bytecode_mutation.cpp) ----

  // A random operator of arity at most i (instruction 0 is always a leaf) with its fields
  // drawn; slots {0, 0, 0} when i < 2, else three draws of output mod i.
  void randomize(std::int32_t i, hv::Random_state& state, const Context& context);
  // Mutates the instruction standing at index i; each part changes with probability p, and a
  // fixed sequence of draws is taken whatever p is. True when the instruction now differs.
  bool mutate(std::int32_t i, hv::Random_state& state, const Context& context, double p);

  // Class version 0: "op", then "r" holding three "item" elements (bytecode_archive.cpp).
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// One program; a plain value, copies are independent. Not thread-safe even for reading: the
// queries that need the live flags recompute them in place.
class Bytecode {
 public:
  // The instructions in order; the last one is the result.
  std::vector<RegisterOp> ops;
  // One flag per instruction, non-zero when the last instruction reaches it. Valid only while
  // `dirty` is false and the counts agree; is_live and the queries recompute them otherwise.
  mutable std::vector<std::uint8_t> live;
  mutable bool dirty = true;

  Bytecode() = default;
  explicit Bytecode(const Expression& e);
  // The program of the formula `text` parsed against `context` (math/parse/parse.cpp): the
  // one instruction of the default node (Constant NaN) when the text does not parse whole.
  Bytecode(const std::string& text, const Context& context);

  // ---- Compilation and back-conversion ----

  // Replaces the program by the compiled tree.
  void assign(const Expression& e);
  // Compiles the tree after the existing instructions, children first; returns the index of
  // the instruction holding its value. Children beyond the arity fold from the left
  // (add(a, b, c) compiles to a, b, add(0, 1), c, add(2, 3)); a missing child becomes a
  // Constant NaN instruction, which is what the evaluators give for such a node.
  std::int32_t append_expression(const Expression& e);
  // The tree of the last instruction (or of instruction i) with its history parameters
  // wrapped under the context. The default node for an empty program, an index outside the
  // program, or a tree over the size or depth limit.
  Expression to_expression(const Context& context) const;
  Expression to_expression(std::int32_t i, const Context& context) const;
  // The tree of instruction i as stored, unwrapped; same limits.
  Expression to_expression_at(std::int32_t i) const;

  // ---- Live flags ----

  void update_live() const;

  // ---- Row evaluation (math/row/bytecode_eval.cpp) ----

  // Runs the program at one data row under the nested function's context, its registers one
  // block of `stack`, and writes the last register (NaN for an empty program). Live flags are
  // refreshed first when stale, so a program must not be run by two threads at once.
  void evaluate_row_double_set(const Data_set_view* view, int series, const int* row,
                               const Call_frame* frame, const Context* context,
                               Value_stack<double>* stack, double* out) const;
  // ---- Column evaluation (math/column/nested_program.cpp) ----

  // Runs the program over the call site's whole row list under the function's context: one
  // register per instruction as one block of `stack`, one kernel call per live instruction,
  // and the last register taken into *out (the NaN column for an empty program). A live
  // instruction whose operands are not earlier instructions gives the NaN column. Live flags
  // are refreshed first when stale, so a program must not be run by two threads at once.
  void evaluate_column_double_set(const Data_set_view* view, int series, const std::vector<std::int32_t>* rows,
                                  const Call_site<double, View_rows>* call, const Context* context,
                                  Value_stack<Vec<double>>* stack, Vec<double>* out) const;
  void evaluate_column_float_set(const Data_set_view* view, int series, const std::vector<std::int32_t>* rows,
                                 const Call_site<float, View_rows>* call, const Context* context,
                                 Value_stack<Vec<float>>* stack, Vec<float>* out) const;
  void evaluate_column_double_columns(const Data_set_view* view, int series, const std::vector<std::int32_t>* rows,
                                      const Call_site<double, Column_rows>* call, const Context* context,
                                      Value_stack<Vec<double>>* stack, Vec<double>* out) const;
  void evaluate_column_float_columns(const Data_set_view* view, int series, const std::vector<std::int32_t>* rows,
                                     const Call_site<float, Column_rows>* call, const Context* context,
                                     Value_stack<Vec<float>>* stack, Vec<float>* out) const;
  // Whether the last instruction reaches instruction i; false outside the program. Inline:
  // the search asks it for every instruction of every program it varies.
  bool is_live(std::int32_t i) const {
    if (dirty || live.size() != ops.size()) update_live();
    return i >= 0 && i < count() && live[static_cast<std::size_t>(i)] != 0;
  }
  // The live flags, refreshed first when stale: one per instruction, as is_live answers until
  // the program is next edited. For walks that would ask is_live of every instruction.
  const std::uint8_t* live_flags() const {
    if (dirty || live.size() != ops.size()) update_live();
    return live.data();
  }

  // ---- Equality and hashing (per-path comparison, each pair of instructions compared once) ----

  // Whether the last instructions compute the same tree; false when either is empty.
  static bool same_program(const Bytecode& a, const Bytecode& b);
  bool same_instruction(std::int32_t i, std::int32_t j) const;
  bool same_subprogram(std::int32_t i, const Bytecode& other, std::int32_t j) const;
  // The tree against the last instruction (false for an empty program) or instruction i; a
  // node must have exactly as many children as its operator's arity.
  bool equals_expression(const Expression& e) const;
  bool equals_expression_at(const Expression& e, std::int32_t i) const;
  // The operator's hash, then each operand index below the arity.
  std::uint64_t instruction_hash(std::int32_t i) const;
  // The instruction hashes of the live instructions in index order; 0 for an empty program.
  std::uint64_t hash_value() const;

  // ---- Queries ----

  // Whether the value of instruction b uses instruction a (true when a = b).
  bool depends_on(std::int32_t a, std::int32_t b) const;
  // Whether a live Input Variable reads variable x; whether any live instruction is one.
  bool uses_variable(std::int32_t x) const;
  bool uses_variables() const;
  // Nodes of the denoted tree, counted per path; clamped to INT32_MAX. 0 when empty.
  std::int32_t tree_size() const;
  std::int32_t tree_size(std::int32_t i) const;
  // Real constants (id 0) of the denoted tree, per path; clamped to INT32_MAX.
  std::int32_t num_constants() const;
  std::int32_t num_constants(std::int32_t i) const;
  // Parameters for the information criteria: every real constant, plus one implicit
  // coefficient for every additive term without a constant, at every depth.
  std::int32_t num_free_terms() const;
  // Whether the value of instruction i carries a real constant as a factor or term: a
  // Constant; add, subtract, multiply, negate when an operand does; divide when the
  // numerator does.
  bool term_has_constant(std::int32_t i) const;

  // ---- Editing; each sets `dirty` ----

  // Removes instruction i; later slots at or above i are lowered by one, not below 0.
  void erase_instruction(std::int32_t i);
  // Inserts before the instruction at i; later slots at or above i are raised by one, except
  // those of the instruction landing at index 1 (the former first instruction when i = 0).
  void insert_instruction(std::int32_t i, const RegisterOp& instruction);
  // In instructions i to the last, every slot equal to i becomes j.
  void replace_operand(std::int32_t i, std::int32_t j);
  // Merges duplicate live instructions and erases the dead ones; the value is unchanged.
  void compact();
  // Inserts unreferenced instructions (copies, or random leaves at 0) until there are n.
  void grow(std::int32_t n, hv::Random_state& state, const Context& context);
  // Compacts when longer than n, grows when shorter; whether exactly n instructions remain.
  bool fit_size(std::int32_t n, hv::Random_state& state, const Context& context);
  // fit_size, then cuts the program to its first n instructions when still longer.
  void set_size(std::int32_t n, hv::Random_state& state, const Context& context);

  // ---- Random programs and mutation (bytecode_mutation.cpp) ----

  // n random instructions, the old ones redrawn too.
  void randomize(std::int32_t n, hv::Random_state& state, const Context& context);
  // Mutates every instruction, live or dead, and may redirect operands of the next
  // instruction past the one they name. True when anything changed.
  bool mutate(hv::Random_state& state, const Context& context, double p);

  // ---- Simplification (math/parse/simplify.cpp) ----

  // Simplifies the program's tree (Expression::simplify) and, when it changed, replaces the
  // program by its compilation brought back to the old instruction count with a clock-seeded
  // generator, so the result differs from run to run. False, and the program unchanged, when
  // the tree did not change or the program cannot be converted to a tree.
  bool simplify(const Context& context, bool expanding);
  // The same without restoring the instruction count: the program becomes the compilation of
  // the simplified tree as it is, and no generator is drawn from. Callers that must repeat
  // (a seeded search) bring the size back with their own generator.
  bool simplify_compiled(const Context& context, bool expanding);

  // ---- Text (bytecode_print.cpp); callers pass the format "%.15g" ----

  // The text of the last instruction; "" for an empty program, "???" over the limits.
  std::string print(const Context& context, const char* format) const;
  std::string print_at(std::int32_t i, const Context& context, const char* format) const;
  void print_instruction(std::int32_t i, std::string& out, const Context& context,
                         const char* format, bool parenthesize) const;
  void print_to(std::string& out, const Context& context, const char* format,
                bool parenthesize) const;

  // Class version 0: "ops" in the standard vector form. Loading rejects operand slots below
  // the arity that do not name an earlier instruction (bytecode_archive.cpp).
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

  // Whether the tree of the last instruction can be made and is far larger than the program,
  // because it repeats shared instructions, every operand naming an earlier instruction: such a
  // call is walked and keyed as its program rather than as its inlined tree.
  bool denotes_shared_tree() const;

  // Whether instruction i exists and its tree is within max_program_tree_size nodes and
  // max_nesting_depth levels, so that it may be converted or printed.
  bool convertible(std::int32_t i) const;

 private:
  std::int32_t count() const { return static_cast<std::int32_t>(ops.size()); }
};

}  // namespace math
