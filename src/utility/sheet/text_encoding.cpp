/*
 * Turns the raw bytes of a text file into checked UTF-8. In decode_text a byte-order mark picks
 * the branch, and without one the caller's encoding does, for which guess_encoding can supply the
 * value. UTF-8 input is validated and copied; UTF-16 and Latin-1 input is decoded to code points
 * that append_utf8 writes out. A failure goes through locate, which records the place and empties
 * the text. No state is kept between calls.
 */
#include "utility/sheet/text_encoding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hv {
namespace {

// The length of the valid sequence at bytes[i], 0 when it is invalid; -1 when the end cuts a
// sequence that is valid so far.
int sequence_length(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  int length = 0;
  std::uint32_t low = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    low = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    low = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    low = 0x10000;
  } else {
    return 0;
  }
  // The mask leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  std::uint32_t value = b & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= left) return -1;
    if ((p[k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[k] & 0x3F);
    // Overlong, surrogate and out-of-range forms show in the first continuation byte; they
    // are refused there, so that a cut-off head is not taken as valid for them.
    if (k == 1) {
      // partial and high are the least and greatest values the sequence can still reach. E0 9F
      // gives 0x7C0 to 0x7FF, all below 0x800, so it is overlong; ED A0 starts at 0xD800, a
      // surrogate; F4 90 starts at 0x110000, too large.
      const std::uint32_t partial = value << (6 * (length - 2));
      const std::uint32_t high = partial | ((1u << (6 * (length - 2))) - 1);
      if (high < low || partial > 0x10FFFF || (partial >= 0xD800 && partial <= 0xDFFF)) return 0;
    }
  }
  return length;
}

// offset must be below bytes.size(), since the byte there is read. Clearing the text matters for
// decode_utf16, which has already appended what came before the bad unit.
void locate(std::string_view bytes, std::size_t offset, Decoded_text& out) {
  out.bad_offset = offset;
  out.bad_byte = static_cast<unsigned char>(bytes[offset]);
  out.bad_line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  const std::size_t line_start = bytes.rfind('\n', offset == 0 ? std::string_view::npos : offset - 1);
  out.bad_column = static_cast<int>(offset - (line_start == std::string_view::npos ? 0 : line_start + 1)) + 1;
  out.text.clear();
}

// c must be at most 0x10FFFF and no surrogate; nothing is checked here. For 0x20AC the third
// branch writes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void decode_utf16(std::string_view bytes, std::size_t start, bool big, bool cut_end, Decoded_text& out) {
  out.text.reserve((bytes.size() - start) / 2);
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(big ? (a << 8) | b : (b << 8) | a);
  };
  std::size_t i = start;
  for (; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs two more bytes after its own two; with cut_end the text decoded so
      // far stands.
      if (i + 3 >= bytes.size()) {
        if (cut_end) return;
        return locate(bytes, i, out);
      }
      const std::uint32_t next = unit(i + 2);
      if (next < 0xDC00 || next > 0xDFFF) return locate(bytes, i, out);
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i skips the low half, which would otherwise be refused as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return locate(bytes, i, out);
    }
    append_utf8(out.text, c);
  }
  if (i < bytes.size() && !cut_end) locate(bytes, i, out);
}

}  // namespace

Byte_order_mark find_byte_order_mark(std::string_view bytes, std::size_t& length) {
  const auto starts = [&](const char* mark, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), mark, n) == 0;
  };
  if (starts("\xEF\xBB\xBF", 3)) {
    length = 3;
    return Byte_order_mark::utf8;
  }
  if (starts("\xFF\xFE", 2)) {
    length = 2;
    return Byte_order_mark::utf16_little;
  }
  if (starts("\xFE\xFF", 2)) {
    length = 2;
    return Byte_order_mark::utf16_big;
  }
  length = 0;
  return Byte_order_mark::none;
}

std::size_t first_invalid_utf8(std::string_view bytes, bool cut_end) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Most files are ASCII: eight bytes at a time while no high bit is set.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const int length = sequence_length(p + i, n - i);
    if (length == 0) return i;
    if (length < 0) return cut_end ? std::string_view::npos : i;
    i += static_cast<std::size_t>(length);
  }
  return std::string_view::npos;
}

Text_encoding guess_encoding(std::string_view bytes, bool cut_end) {
  std::size_t mark_length = 0;
  const Byte_order_mark mark = find_byte_order_mark(bytes, mark_length);
  // A UTF-16 mark also answers utf8, as Text_encoding has no value for it; decode_text finds the
  // mark again and goes by that.
  if (mark != Byte_order_mark::none) return Text_encoding::utf8;
  return first_invalid_utf8(bytes, cut_end) == std::string_view::npos ? Text_encoding::utf8
                                                                      : Text_encoding::latin1;
}

Decoded_text decode_text(std::string_view bytes, Text_encoding encoding, bool cut_end) {
  Decoded_text out;
  std::size_t start = 0;
  out.mark = find_byte_order_mark(bytes, start);
  if (out.mark == Byte_order_mark::utf16_little || out.mark == Byte_order_mark::utf16_big) {
    decode_utf16(bytes, start, out.mark == Byte_order_mark::utf16_big, cut_end, out);
    return out;
  }
  const std::string_view body = bytes.substr(start);
  if (out.mark == Byte_order_mark::utf8 || encoding == Text_encoding::utf8) {
    // The strict check comes first because its result is also the place to cut: "caf" followed by
    // a lone C3 gives 3, and with cut_end the text becomes "caf".
    const std::size_t bad = first_invalid_utf8(body, false);
    if (bad == std::string_view::npos) {
      out.text.assign(body);
      return out;
    }
    // A head cut inside a sequence: the sequence goes, the rest is valid.
    if (cut_end && first_invalid_utf8(body, true) == std::string_view::npos) {
      out.text.assign(body.substr(0, bad));
      return out;
    }
    locate(bytes, start + bad, out);
    return out;
  }
  out.text.reserve(body.size() + body.size() / 8);
  // Every byte is a Latin-1 character, so this branch cannot fail. The cast to unsigned char keeps
  // E9 at 0xE9, written as C3 A9; a signed char would widen to a huge value.
  for (const char c : body) append_utf8(out.text, static_cast<unsigned char>(c));
  return out;
}

}  // namespace hv
