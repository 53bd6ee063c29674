#pragma once
// A nested-function call walked as its program instead of its inlined tree.
//
// A program denotes a tree in which an instruction used twice appears twice, so the inlined
// body of a short program can be vast (19 instructions, each adding the previous one to itself,
// denote 524,287 nodes). Walking that tree repeats every shared instruction, and its value at
// one lag or depth is the same each time. The program form walks each instruction the call
// reaches once: an element-wise operator from its operands' values, an Input Variable from its
// argument (each argument walked once), and every other operator (history forms, statistics,
// queries, calls) from its own subtree, inlined and walked as before. The values are those of
// the inlined tree, operator by operator, under the function's context.

#include "math/expr/bytecode.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace math {

// Whether a call of `program` is walked as a program: its tree can be made (otherwise the
// inlined call is the default node), it is much larger than the program, every operand names
// an earlier instruction, and the walk of the inlined tree, `call`'s arguments included, would
// stay within the walkers' nesting limit from the present nesting (so that neither form meets
// the limit and both give the same values).
bool walks_as_program(const Bytecode& program, const Expression& call);

// Whether any of the expressions holds a call.
inline bool any_call(const std::vector<Expression>& expressions) {
  for (const Expression& e : expressions)
    if (e.contains_function_call()) return true;
  return false;
}

// The call's arguments as its body receives them: their own calls inlined under the calling
// context first. The arguments themselves when none holds a call, else the copy in `scratch`.
inline const std::vector<Expression>& call_arguments(const Expression& call, const std::vector<Bytecode>& programs,
                                                     const Context& context, std::vector<Expression>& scratch) {
  if (!any_call(call.args)) return call.args;
  scratch = call.args;
  for (Expression& argument : scratch) argument.inline_function_calls(programs, context);
  return scratch;
}

// Which of a call's arguments the program form has walked: each is walked once, the first time
// an instruction reads it.
class Walked_arguments {
 public:
  explicit Walked_arguments(std::size_t count) : many_(count > 64 ? count : 0, 0) {}
  // True the first time for argument j.
  bool first(std::size_t j) {
    if (!many_.empty()) return many_[j] ? false : (many_[j] = 1, true);
    const std::uint64_t bit = std::uint64_t{1} << j;
    if (few_ & bit) return false;
    few_ |= bit;
    return true;
  }

 private:
  std::uint64_t few_ = 0;
  std::vector<char> many_;
};

// How the program form takes one instruction's value.
enum class Program_step {
  argument,  // an Input Variable bound to one of the call's arguments
  element,   // an element-wise operator over its operands' values
  subtree,   // anything else: the instruction's own subtree, inlined
};

inline Program_step program_step(const Op& op, std::size_t arguments) {
  if (op.id == op::INPUT_VARIABLE)
    return op.x_index >= 0 && static_cast<std::size_t>(op.x_index) < arguments ? Program_step::argument
                                                                               : Program_step::subtree;
  if (op::has_column_kernel(op.id) && !op::is_variable_history(op.id)) return Program_step::element;
  return Program_step::subtree;
}

// Instruction k's subtree as the inlined body holds it: converted and wrapped under the
// function's context, its Input Variables replaced by the call's arguments.
Expression inlined_subtree(const Bytecode& program, std::int32_t k, const Context& function_context,
                           const std::vector<Expression>& arguments);

}  // namespace math
