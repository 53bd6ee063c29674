#include "net/payload.hpp"

#include "net/protocol.hpp"

#include <zlib.h>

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
  if (block.size() <= 4) return {};
  const std::uint32_t raw = get_u32(block.data());
  if (raw == 0 || raw > max_raw_length || raw > max_inflation_ratio * (block.size() - 4)) return {};
  std::string text(raw, '\0');
  uLongf produced = raw;
  const int status = ::uncompress(reinterpret_cast<Bytef*>(text.data()), &produced,
                                  reinterpret_cast<const Bytef*>(block.data() + 4),
                                  static_cast<uLong>(block.size() - 4));
  if (status != Z_OK) return {};
  text.resize(produced);
  return text;
}

}  // namespace net
