/*
 * Packs a text into a length-prefixed zlib block and unpacks it again. Packing sizes a buffer by
 * the bound, writes the length word and the stream behind it, then cuts the buffer to what was
 * used. Unpacking checks the announced length first, then inflates in growing steps, asking the
 * caller before each growth. Failures leave the output text empty.
 */
#include "net/payload.hpp"

#include "net/protocol.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace net {

void put_u32(char* out, std::uint32_t value) {
  out[0] = static_cast<char>(value >> 24);
  out[1] = static_cast<char>(value >> 16);
  out[2] = static_cast<char>(value >> 8);
  out[3] = static_cast<char>(value);
}

std::uint32_t get_u32(const char* in) {
  const auto* b = reinterpret_cast<const unsigned char*>(in);
  // The bytes are read as unsigned: a plain char of 0x80 or more may be negative and would spread
  // its sign over the higher bytes.
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::size_t payload_bound(std::size_t length) {
  const auto low = static_cast<std::uint32_t>(length);
  // The divisions are on the low 32 bits, as the raw length field holds them; the text itself
  // is never near 4 GiB (the block cap is far below).
  return length + low / 4096 + low / 16384 + 11 + 4;
}

std::size_t compress_payload_to(char* out, std::string_view text, int level) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  // zlib gets the room behind the length word, hence the 4 off the bound; compress2 then replaces
  // this with the length it really wrote.
  uLongf packed = static_cast<uLongf>(payload_bound(text.size()) - 4);
  const int status = ::compress2(reinterpret_cast<Bytef*>(out + 4), &packed,
                                 reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                                 level);
  if (status != Z_OK) throw std::runtime_error("Could not compress the payload: zlib status " + std::to_string(status));
  return 4 + static_cast<std::size_t>(packed);
}

std::string compress_payload(std::string_view text, int level) {
  std::string block(payload_bound(text.size()), '\0');
  block.resize(compress_payload_to(block.data(), text, level));
  return block;
}

std::string decompress_payload(std::string_view block) {
  std::string text;
  // The result can be dropped, since a damaged block leaves the text empty and this callback
  // refuses nothing.
  inflate_payload(block, text, [](std::size_t) { return true; });
  return text;
}

namespace {

// Ends the zlib stream on every way out, also when `allow` or a resize throws; `open` is set only
// once inflateInit has succeeded.
struct Inflate_stream {
  z_stream z{};
  bool open = false;
  ~Inflate_stream() {
    if (open) ::inflateEnd(&z);
  }
};

// The first step of the text: what a block of this size can fairly give before it has shown
// how far it really inflates.
constexpr std::size_t first_step = 64 * 1024;

}  // namespace

Inflate_result inflate_payload(std::string_view block, std::string& text,
                               const std::function<bool(std::size_t)>& allow, std::uint32_t max_raw) {
  text.clear();
  if (block.size() <= 4) return Inflate_result::damaged;
  const std::uint32_t raw = get_u32(block.data());
  // For example, a block of 104 bytes holds 100 compressed ones and may announce at most 103200.
  if (raw == 0 || raw > std::min(max_raw, max_raw_length) || raw > max_inflation_ratio * (block.size() - 4))
    return Inflate_result::damaged;
  Inflate_stream stream;
  if (::inflateInit(&stream.z) != Z_OK) return Inflate_result::damaged;
  stream.open = true;
  stream.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data() + 4));
  stream.z.avail_in = static_cast<uInt>(block.size() - 4);
  std::size_t produced = 0;
  for (;;) {
    if (produced == text.size()) {
      // One byte past the raw length tells a stream that inflates beyond it.
      const std::size_t limit = std::size_t{raw} + 1;
      if (text.size() >= limit) {
        text.clear();
        return Inflate_result::damaged;
      }
      // Doubling up to the limit: for a raw length of 200000 the sizes asked for are 65536, 131072
      // and 200001.
      const std::size_t grown = std::min(limit, std::max(first_step, 2 * text.size()));
      if (!allow(grown)) {
        text.clear();
        text.shrink_to_fit();
        return Inflate_result::refused;
      }
      text.resize(grown);
    }
    stream.z.next_out = reinterpret_cast<Bytef*>(text.data() + produced);
    stream.z.avail_out = static_cast<uInt>(text.size() - produced);
    const int status = ::inflate(&stream.z, Z_NO_FLUSH);
    produced = text.size() - stream.z.avail_out;
    if (status == Z_STREAM_END) break;
    // Input used up with output room left means the stream was cut short. With the output full,
    // zlib may still hold bytes back, so the loop grows the text and goes on.
    if (status != Z_OK || (stream.z.avail_in == 0 && stream.z.avail_out > 0)) {
      text.clear();
      return Inflate_result::damaged;
    }
  }
  if (produced > raw) {
    text.clear();
    return Inflate_result::damaged;
  }
  // A stream ending below the announced length is accepted, and the text takes the size that
  // really came out.
  text.resize(produced);
  return Inflate_result::ok;
}

}  // namespace net
