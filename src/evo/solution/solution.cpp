// The solution object: installing equations from text, the usage walk and the counts on it,
// the hash and the printed forms.

#include "evo/solution/solution.hpp"

#include "evo/solution/nested_context.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/parse/parse.hpp"
#include "utility/hash.hpp"

#include <algorithm>
#include <limits>

namespace evo {

namespace {

// Both printers below use this one format, so an equation reads the same alone and in the joined
// text.
constexpr const char* number_format = "%.15g";

}  // namespace

bool Solution::assign_from_expressions(const std::vector<std::string>& texts, const math::Context& context) {
  // With no nested functions the loop is skipped and the answer is true; texts beyond the first n
  // are ignored.
  const std::int32_t n = context.num_functions;
  if (n > 0 && texts.size() < static_cast<std::size_t>(n)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    math::Expression e;
    // A result of -1 means the whole text parsed; only then is the expression tested for being
    // element-wise.
    if (math::parse_expression(texts[static_cast<std::size_t>(i)], detail::nested_context(context, i), e) != -1 ||
        !e.is_elementwise())
      return false;
    equations.emplace_back(e);
  }
  return true;
}

std::string Solution::to_string(const math::Context& context, std::int32_t count) const {
  std::string out;
  const std::size_t m = equations.size();
  for (std::size_t j = 0; j < m; ++j) {
    if (j > 0) out += ", ";
    out += 'f';
    if (m > 1) out += std::to_string(j);
    out += " = ";
    // With three equations and a count of 1 the text is "f0 = <equation 0>, f1 = ?, f2 = ?"; a
    // count of zero or below prints every equation as "?".
    if (static_cast<std::int64_t>(j) < count)
      out += equations[j].print(detail::nested_context(context, static_cast<std::int64_t>(j)), number_format);
    else
      out += '?';
  }
  return out;
}

std::vector<std::string> Solution::equation_strings(const math::Context& context) const {
  std::vector<std::string> out;
  out.reserve(equations.size());
  for (std::size_t j = 0; j < equations.size(); ++j)
    out.push_back(equations[j].print(detail::nested_context(context, static_cast<std::int64_t>(j)), number_format));
  return out;
}

std::uint64_t Solution::hash_value() const {
  // Seeding with the count gives a solution without equations a defined hash too.
  std::uint64_t seed = hv::hash_int(static_cast<std::int32_t>(equations.size())) + 0x9E3779B9u;
  for (const math::Bytecode& program : equations) hv::hash_combine(seed, program.hash_value());
  return seed;
}

bool uses_equation(const math::Expression& e, const Solution& solution, std::int32_t i) {
  if (e.op.id == math::op::FUNCTION) {
    const std::int32_t b = e.op.misc_index;
    // This test comes before the range check, so a call of function i counts even when the
    // solution has no equation i.
    if (b == i) return true;
    // A call of a function without an equation reads none of its arguments.
    if (b < 0 || static_cast<std::size_t>(b) >= solution.equations.size()) return false;
    const math::Bytecode& called = solution.equations[static_cast<std::size_t>(b)];
    // Argument j stands for variable j of the called equation. For f0(f1(x), f2(x)) with equation
    // 0 reading only variable 1, the answer is false for i = 1 and true for i = 2.
    for (std::size_t j = 0; j < e.args.size(); ++j)
      if (called.uses_variable(static_cast<std::int32_t>(j)) && uses_equation(e.args[j], solution, i)) return true;
    return false;
  }
  // Any other operator reads all its operands, so one hit suffices; a leaf falls through to false.
  for (const math::Expression& child : e.args)
    if (uses_equation(child, solution, i)) return true;
  return false;
}

std::int32_t Solution::num_constants(const math::Expression& relation) const {
  // Summed in 64 bits and capped on return, so a large total cannot wrap negative. An equation
  // called twice by the relation is added once.
  std::int64_t total = 0;
  for (std::size_t i = 0; i < equations.size(); ++i)
    if (uses_equation(relation, *this, static_cast<std::int32_t>(i))) total += equations[i].num_constants();
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

double Solution::num_terms(const math::Expression& relation) const {
  double total = 0.0;
  for (std::size_t i = 0; i < equations.size(); ++i)
    if (uses_equation(relation, *this, static_cast<std::int32_t>(i))) total += equations[i].num_free_terms();
  return total;
}

}  // namespace evo
