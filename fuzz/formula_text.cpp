// Formula text as a user types it: parsed, printed, evaluated and stored.

#include "fuzz_support.hpp"
#include "math/expr/expr_archive.hpp"
#include "math/parse/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(plx_fuzz::bytes(data, size));
  math::Expression e;
  if (math::parse_expression(text, plx_fuzz::context(), e) != -1) return 0;
  (void)e.print_plain(plx_fuzz::context(), "%g");
  (void)e.print_html(plx_fuzz::context(), "%g");
  const std::string printed = e.to_string(plx_fuzz::context(), "%.17g");
  math::Expression again;
  plx_fuzz::require(math::parse_expression(printed, plx_fuzz::context(), again) == -1, "a printed formula parses");
  plx_fuzz::evaluate(e);
  plx_fuzz::round_trip(e, "expression");
  return 0;
}
