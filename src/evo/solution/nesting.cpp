// Which operators may be nested inside which in a program, the check and the random repair.
//
// The rules keep the search away from formulas nobody can read or trust: periodic and
// steep functions of anything but plain arithmetic, modulo by a variable, comparisons of
// comparisons. An equation that still breaks them is not refused; its complexity is
// penalised instead. The random repair is with the other drawing edits (equation_edits.cpp).

#include "evo/solution/solution.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/reach_sets.hpp"

#include <array>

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

bool allows(Allows rule, std::int32_t position, std::int32_t c, bool direct) {
  const bool history = is_history_op(c);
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
  math::Reach_sets reach(program);
  const std::uint8_t* live = program.live_flags();
  for (std::int32_t i = 1; i < n; ++i) {
    const math::RegisterOp& parent = program.ops[static_cast<std::size_t>(i)];
    if (parent.op.id <= op::DIVIDE || !live[i]) continue;
    for (int k = 0; k < operand_count(parent.op.id); ++k) {
      const std::int32_t o = operand(parent, i, k);
      if (o < 0) continue;
      // Everything operand k reaches is live, since the parent is.
      const auto illegal = [&](std::int32_t l) {
        return !nesting_allowed(parent, k, program.ops[static_cast<std::size_t>(l)], l == o);
      };
      if (reach.any_of(o, illegal)) return true;
    }
  }
  return false;
}

}  // namespace evo
