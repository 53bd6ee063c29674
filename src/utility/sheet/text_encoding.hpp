#pragma once
// The bytes of a text file as the UTF-8 text the sheet holds. Files come in UTF-8 (with or
// without a byte-order mark), in Latin-1 from older programs, and now and then in UTF-16 with
// its mark. A byte that the chosen encoding cannot read is reported with its place, never
// replaced silently.

#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

enum class Text_encoding { utf8, latin1 };

enum class Byte_order_mark { none, utf8, utf16_little, utf16_big };

// The mark at the start of the bytes and its length in bytes.
Byte_order_mark find_byte_order_mark(std::string_view bytes, std::size_t& length);

// The offset of the first byte that does not belong to a valid UTF-8 sequence (overlong forms,
// surrogates and values above U+10FFFF are invalid); npos when every byte does. With
// `cut_end`, a sequence that the end of the bytes cuts short counts as valid: the bytes are
// the head of a longer file.
std::size_t first_invalid_utf8(std::string_view bytes, bool cut_end = false);

// UTF-8 when the bytes (after any mark) are valid UTF-8, else Latin-1. A UTF-16 mark wins over
// both.
Text_encoding guess_encoding(std::string_view bytes, bool cut_end = false);

struct Decoded_text {
  std::string text;  // UTF-8, without the mark
  Byte_order_mark mark = Byte_order_mark::none;
  // The first byte the encoding cannot read, as an offset into the bytes and as its line and
  // column (both from 1; the column counts bytes); offset npos when there is none, and the
  // text is then empty.
  std::size_t bad_offset = std::string::npos;
  int bad_line = 0;
  int bad_column = 0;
  unsigned char bad_byte = 0;

  bool ok() const { return bad_offset == std::string::npos; }
};

// The bytes in UTF-8. A byte-order mark decides over `encoding` (UTF-16 is converted, an
// unpaired surrogate is a bad byte); otherwise UTF-8 bytes are checked and Latin-1 bytes
// converted. With `cut_end`, an incomplete last sequence is dropped instead of reported.
Decoded_text decode_text(std::string_view bytes, Text_encoding encoding, bool cut_end = false);

}  // namespace hv
