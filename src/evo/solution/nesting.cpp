// Which operators may be nested inside which in a program, the check and the random repair.
//
// The rules keep the search away from formulas nobody can read or trust: periodic and
// steep functions of anything but plain arithmetic, modulo by a variable, comparisons of
// comparisons. An equation that still breaks them is not refused; its complexity is
// penalised instead. The random repair is with the other drawing edits (equation_edits.cpp).

#include "evo/solution/solution.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/op_catalog.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace evo {

namespace {

namespace op = math::op;
using math::detail::operand;
using math::detail::operand_count;

// What a parent operator allows below itself.
enum class Allows : std::uint8_t {
  anything,
  sums_and_products,    // c <= 5 (leaves, +, -, *), negation, history operators
  quotients_and_powers, // c <= 6 (the above and /), negation, power, history operators
  quotients,            // c <= 6, negation, history operators
  no_double_negation,   // no negation as the immediate operand
  condition,            // the condition's own top operator is a variable, a comparison, logic, ...
  constant_divisor,     // the divisor holds only constants
  no_comparison,        // no comparison, logic operator or if-then-else anywhere below
};

struct Rule {
  op::OP_ID parent;
  Allows allows;
};

// Every parent with a restriction; all other program operators allow anything.
constexpr Rule rules[] = {
    {op::SIN, Allows::sums_and_products},
    {op::COS, Allows::sums_and_products},
    {op::FACTORIAL, Allows::sums_and_products},
    {op::POW, Allows::sums_and_products},
    {op::TAN, Allows::sums_and_products},
    {op::EXP, Allows::quotients_and_powers},
    {op::LOG, Allows::quotients_and_powers},
    {op::ABS, Allows::quotients_and_powers},
    {op::LOGISTIC, Allows::quotients},
    {op::STEP, Allows::quotients},
    {op::SGN, Allows::quotients},
    {op::GAUSS, Allows::quotients},
    {op::TANH, Allows::quotients},
    {op::NEGATE, Allows::no_double_negation},
    {op::IF, Allows::condition},
    {op::MOD, Allows::constant_divisor},
    {op::LESS, Allows::no_comparison},
    {op::LESS_OR_EQUAL, Allows::no_comparison},
    {op::GREATER, Allows::no_comparison},
    {op::GREATER_OR_EQUAL, Allows::no_comparison},
};

constexpr std::array<Allows, op::num_ops> make_table() {
  std::array<Allows, op::num_ops> table{};
  table.fill(Allows::anything);
  for (const Rule& rule : rules) table[rule.parent] = rule.allows;
  return table;
}

constexpr std::array<Allows, op::num_ops> allows_table = make_table();

// The operators a program may hold: every catalogue id except the call, the derivative, the
// expression history forms and the statistics, which need a tree to stand in.
constexpr bool is_program_op(std::int32_t id) {
  return op::is_valid(id) && id != op::FUNCTION && id != op::DERIVATIVE && !op::is_expression_history(id) &&
         !op::is_statistic(id);
}

constexpr bool allows(Allows rule, std::int32_t position, std::int32_t c, bool direct) {
  const bool history = op::is_history(c);
  switch (rule) {
    case Allows::anything:
      return true;
    case Allows::sums_and_products:
      return c <= op::MULTIPLY || c == op::NEGATE || history;
    case Allows::quotients_and_powers:
      return c <= op::DIVIDE || c == op::NEGATE || c == op::POW || history;
    case Allows::quotients:
      return c <= op::DIVIDE || c == op::NEGATE || history;
    case Allows::no_double_negation:
      return !(direct && c == op::NEGATE);
    case Allows::condition:
      return position == 1 || position == 2 || !direct || c == op::INPUT_VARIABLE ||
             (c >= op::EQUAL && c <= op::TANH) || c == op::STEP || c == op::SGN || history;
    case Allows::constant_divisor:
      return position == 0 || c <= op::INTEGER_CONSTANT;
    case Allows::no_comparison:
      return (c < op::EQUAL || c > op::NOT) && c != op::IF;
  }
  return false;
}

// What an operator breaks when it stands anywhere below a parent other than as the parent's
// own operand: bit 0 when it is no program operator (then nothing may hold it), bit 1 + r when
// rule r refuses it. Below a parent only the constant divisor's rule reads the position, and
// only to allow anything at position 0; position 1 stands for the others.
constexpr std::uint16_t no_program_op = 1;
constexpr std::uint16_t rule_bit(Allows rule) { return static_cast<std::uint16_t>(2u << static_cast<unsigned>(rule)); }

constexpr std::array<std::uint16_t, op::num_ops> make_indirect_breaks() {
  constexpr Allows every_rule[] = {Allows::anything,       Allows::sums_and_products, Allows::quotients_and_powers,
                                   Allows::quotients,      Allows::no_double_negation, Allows::condition,
                                   Allows::constant_divisor, Allows::no_comparison};
  std::array<std::uint16_t, op::num_ops> table{};
  for (std::int32_t c = 0; c < op::num_ops; ++c) {
    std::uint16_t breaks = is_program_op(c) ? 0 : no_program_op;
    for (const Allows rule : every_rule)
      if (!allows(rule, 1, c, false)) breaks |= rule_bit(rule);
    table[static_cast<std::size_t>(c)] = breaks;
  }
  return table;
}

constexpr std::array<std::uint16_t, op::num_ops> indirect_breaks_table = make_indirect_breaks();

std::uint16_t indirect_breaks(std::int32_t id) {
  return op::is_valid(id) ? indirect_breaks_table[static_cast<std::size_t>(id)] : no_program_op;
}

}  // namespace

bool is_history_op(std::int32_t id) { return op::is_history(id); }

bool nesting_allowed(const math::RegisterOp& parent, std::int32_t position, const math::RegisterOp& descendant,
                     bool direct) {
  const std::int32_t p = parent.op.id;
  const std::int32_t c = descendant.op.id;
  if (!is_program_op(p) || !is_program_op(c)) return false;
  return allows(allows_table[static_cast<std::size_t>(p)], position, c, direct);
}

bool has_illegal_nesting(const math::Bytecode& program) {
  const auto n = static_cast<std::int32_t>(program.ops.size());
  const std::uint8_t* live = program.live_flags();
  // below[k]: what the instructions the value of k uses break, k included, for the live k
  // (a live instruction uses only live ones). Every candidate of the search is checked: the
  // marks of the usual short programs live on the stack, those of longer ones in a buffer the
  // thread reuses.
  constexpr std::int32_t stack_marks = 128;
  std::uint16_t on_stack[stack_marks];
  std::uint16_t* below = on_stack;
  if (n > stack_marks) {
    thread_local std::vector<std::uint16_t> buffer;
    if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
    below = buffer.data();
  }
  // What the instructions the value of k uses, k excluded, break.
  const auto under = [&](std::int32_t k) {
    const math::RegisterOp& ins = program.ops[static_cast<std::size_t>(k)];
    std::uint16_t breaks = 0;
    for (int s = 0; s < operand_count(ins.op.id); ++s) {
      const std::int32_t o = operand(ins, k, s);
      if (o >= 0) breaks |= below[o];
    }
    return breaks;
  };
  for (std::int32_t k = 0; k < n; ++k)
    if (live[k]) below[k] = static_cast<std::uint16_t>(indirect_breaks(program.ops[static_cast<std::size_t>(k)].op.id) | under(k));

  for (std::int32_t i = 1; i < n; ++i) {
    const math::RegisterOp& parent = program.ops[static_cast<std::size_t>(i)];
    if (parent.op.id <= op::DIVIDE || !live[i]) continue;
    for (int k = 0; k < operand_count(parent.op.id); ++k) {
      const std::int32_t o = operand(parent, i, k);
      if (o < 0) continue;
      // The operand itself, then everything below it. A parent that is no program operator
      // fails already on its operand.
      if (!nesting_allowed(parent, k, program.ops[static_cast<std::size_t>(o)], true)) return true;
      const Allows rule = allows_table[static_cast<std::size_t>(parent.op.id)];
      const std::uint16_t refused =
          rule == Allows::constant_divisor && k == 0 ? no_program_op : no_program_op | rule_bit(rule);
      if ((under(o) & refused) != 0) return true;
    }
  }
  return false;
}

}  // namespace evo
