#pragma once
// The archive targets: a loaded object is printed or evaluated where it can be, then written
// and reloaded.

#include "fuzz_support.hpp"
#include "math/data/data_set_archive.hpp"
#include "math/expr/expr_archive.hpp"

namespace plx_fuzz {

inline void exercise(const math::Expression& e) {
  (void)e.print_plain(context(), "%g");
  evaluate(e);
}

inline void exercise(const math::Context& c) {
  const math::Context copy = c;
  plx_fuzz::require(copy.hash_value() == c.hash_value(), "a copied context hashes alike");
}

inline void exercise(math::Bytecode& b) {
  (void)b.print(context(), "%g");
  const math::Expression e = b.to_expression(context());
  evaluate(e);
}

inline void exercise(math::Data_set& d) {
  (void)d.compute_stats();
  std::stringstream binary;
  d.write_binary(binary);
  math::Data_set back;
  back.read_binary(binary);
  plx_fuzz::require(back.series.size() == d.series.size(), "a binary stream reads back");
}

// Loads the input as T; `name` is the XML element, null for a text archive.
template <class T>
int archive_target(const std::uint8_t* data, std::size_t size, const char* name, const char* element) {
  T value;
  if (!load(bytes(data, size), name, value)) return 0;
  exercise(value);
  round_trip(value, element);
  return 0;
}

}  // namespace plx_fuzz

#define PLX_ARCHIVE_TARGET(Type, name, element)                                              \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {     \
    return plx_fuzz::archive_target<Type>(data, size, name, element);                   \
  }
