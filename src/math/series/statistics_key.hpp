#pragma once
// The key text under which a statistic's result is cached: it names everything the result
// depends on, so that equal keys mean equal results.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace math {

class Bytecode;
class Context;
class Data_set_view;
class Expression;

// The sub-expression's key text with "%.15g" constants (Expression::key_text), ";", the depth
// as the four bytes of its int32 in memory order (not as text, so the key can hold NUL bytes),
// the data set's hash (through the view's data set; empty without one), the view's own hash
// and the context's variable names joined by ";". `programs` are the search's nested
// functions; the display side passes null.
std::string statistics_key_text(const Expression& sub, const std::vector<Bytecode>* programs,
                                const Context& context, std::int32_t depth,
                                const Data_set_view& view);

// Appends the bytes of a value as they lie in memory: the key prefixes of the per-row and
// per-value statistics (the counted value of occurrences, the series and row of density).
template <class T>
void append_raw_bytes(std::string& key, const T& value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  key.append(bytes, sizeof(T));
}

}  // namespace math
