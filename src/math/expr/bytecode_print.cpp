// Plain text of register programs, with the tokens and parentheses of the tree printers.

#include "math/expr/bytecode.hpp"

#include "math/expr/bytecode_walk.hpp"
#include "math/expr/context.hpp"
#include "math/expr/history_wrap.hpp"

namespace math {

namespace {

using detail::operand;
using detail::operand_count;

// The text of a tree that is too large or too deep to print, or of a missing operand.
constexpr const char* unprintable = "???";

// Shows the length after wrapped_history_length has applied max_history_offset, which can differ
// from the integer stored in the instruction. No format is passed, since that concerns real
// constants.
void print_length(std::string& out, const Context& context, std::int32_t length) {
  Op integer(op::INTEGER_CONSTANT);
  integer.integer = wrapped_history_length(length, context.max_history_offset);
  context.print_token(out, integer, nullptr, false);
}

// The caller has checked the limits, so the recursion is at most max_nesting_depth deep.
void print_unchecked(const Bytecode& b, std::int32_t i, std::string& out, const Context& context,
                     const char* format, bool parenthesize) {
  const RegisterOp& ins = b.ops[i];
  const std::int32_t id = ins.op.id;
  auto print_operand = [&](int s) {
    const std::int32_t o = operand(ins, i, s);
    // A slot that names no earlier instruction prints the mark in its place, and the rest of the
    // tree still prints. Slots that are followed lead to a smaller index, so the recursion cannot
    // cycle.
    if (o < 0) {
      out += unprintable;
      return;
    }
    // The parent decides on the parentheses, as they depend on both operators and the slot; the
    // callee just puts them around its own text.
    print_unchecked(b, o, out, context, format, Context::needs_parentheses(ins.op, b.ops[o].op, s));
  };
  auto token = [&] { context.print_token(out, ins.op, format, false); };

  if (parenthesize) out += '(';
  if (op::is_expression_history(id)) {
    token();
    out += '(';
    print_operand(0);
    out += ", ";
    print_length(out, context, ins.op.integer);
    out += ')';
  } else if (op::is_variable_history(id)) {
    token();
    out += '(';
    Op variable(op::INPUT_VARIABLE);
    // x_index is a position, while misc_index names a raw variable, hence two steps. With
    // allowed_raw_vars {2, 5} and num_raw_variables 6, a misc_index of -11 wraps to 5 and becomes
    // position 1; an unlisted raw variable becomes -1.
    variable.x_index = context.raw_variable_position(context.wrap_raw_variable(ins.op.misc_index));
    context.print_token(out, variable, format, false);
    out += ", ";
    print_length(out, context, ins.op.integer);
    out += ')';
  } else {
    const int arity = operand_count(id);
    switch (op::print_form(id)) {
      case op::TOKEN:
        token();
        break;
      case op::PREFIX:
        token();
        if (arity > 0) print_operand(0);
        break;
      case op::INFIX:
        if (arity > 0) print_operand(0);
        // The token goes before each operand but the first, so three operands print as a, token,
        // b, token, c.
        for (int s = 1; s < arity; ++s) {
          token();
          print_operand(s);
        }
        break;
      case op::POSTFIX:
        if (arity > 0) print_operand(0);
        token();
        break;
      case op::CALL:
        token();
        out += '(';
        for (int s = 0; s < arity; ++s) {
          if (s > 0) out += ", ";
          print_operand(s);
        }
        out += ')';
        break;
    }
  }
  if (parenthesize) out += ')';
}

}  // namespace

void Bytecode::print_instruction(std::int32_t i, std::string& out, const Context& context,
                                 const char* format, bool parenthesize) const {
  // Checked before anything is appended, so a refused tree adds just the mark, without the
  // parentheses asked for.
  if (!convertible(i)) {
    out += unprintable;
    return;
  }
  print_unchecked(*this, i, out, context, format, parenthesize);
}

std::string Bytecode::print_at(std::int32_t i, const Context& context, const char* format) const {
  std::string out;
  out.reserve(200);
  print_instruction(i, out, context, format, false);
  return out;
}

std::string Bytecode::print(const Context& context, const char* format) const {
  // Without this test the index of the last instruction, the root of the printed tree, would be
  // -1.
  if (ops.empty()) return std::string();
  return print_at(static_cast<std::int32_t>(ops.size()) - 1, context, format);
}

void Bytecode::print_to(std::string& out, const Context& context, const char* format,
                        bool parenthesize) const {
  if (ops.empty()) return;
  print_instruction(static_cast<std::int32_t>(ops.size()) - 1, out, context, format, parenthesize);
}

}  // namespace math
