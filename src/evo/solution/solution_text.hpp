#pragma once
// The text form of a solution, 'f0 = ..., f1 = ...' (what Solution::to_string prints), split
// into one equation text per nested function.

#include <cstdint>
#include <string>
#include <vector>

namespace evo {

// Splits `text` at the commas outside parentheses into pieces. A piece 'f<k> = <equation>'
// gives the text after its '=' (not trimmed) to function k; the index is a decimal int32
// with an optional sign, 'f = ' meaning 0, and a piece with any other index or with k not
// below n is dropped. A piece without 'f...=' goes whole, trimmed, to function 0. True when
// every one of the n functions got a text, `texts` then holding exactly n; when no piece
// named its index and n >= 2, the last text given is copied to the functions without one.
// False, and `texts` empty, otherwise; never throws.
bool split_equation_texts(const std::string& text, std::vector<std::string>& texts, std::int32_t n);

}  // namespace evo
