#pragma once
// The one rule that brings a history operator's length into the context's range, shared by
// the tree wrap and the register-program printer.

#include <cstdint>

namespace math {

class Context;
struct Op;

// |length| modulo (max_history_offset + 1), the divisor being 1 when the offset is negative,
// computed in 64 bits (|INT32_MIN| and INT32_MAX + 1 do not fit in 32). A result equal to
// INT32_MAX, the mark of an overflowed field, is stored as 0.
std::int32_t wrapped_history_length(std::int32_t length, std::int32_t max_history_offset);

// The wrap of one node: the length of a history form, and the raw variable of a variable
// history form (Context::wrap_raw_variable); other operators are left unchanged.
void wrap_history_fields(Op& node, const Context& context);

}  // namespace math
