// Formula text as a user types it: parsed, printed, evaluated and stored.

#include "fuzz_support.hpp"
#include "math/expr/expr_archive.hpp"
#include "math/parse/parse.hpp"

namespace {

// A variable the context cannot name prints as "??" by design (a negative index such as "_-1",
// or a history form over a raw variable the context does not allow, such as "delay(_5, 2)"),
// and that text is no formula; every other printed formula must read back.
bool names_every_variable(const math::Expression& e, const math::Context& c) {
  if (e.op.id == math::op::INPUT_VARIABLE && e.op.x_index < 0) return false;
  if (math::op::is_variable_history(e.op.id) && c.raw_variable_position(e.op.misc_index) < 0) return false;
  for (const auto& a : e.args)
    if (!names_every_variable(a, c)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(plx_fuzz::bytes(data, size));
  math::Expression e;
  if (math::parse_expression(text, plx_fuzz::context(), e) != -1) return 0;
  (void)e.print_plain(plx_fuzz::context(), "%g");
  (void)e.print_html(plx_fuzz::context(), "%g");
  const std::string printed = e.to_string(plx_fuzz::context(), "%.17g");
  math::Expression again;
  if (names_every_variable(e, plx_fuzz::context()))
    plx_fuzz::require(math::parse_expression(printed, plx_fuzz::context(), again) == -1, "a printed formula parses");
  plx_fuzz::evaluate(e);
  plx_fuzz::round_trip(e, "expression");
  return 0;
}
