#pragma once
// A deflate bomb for the server's tests and its flood benchmark: a payload block of about
// `size` bytes of zeros deflated at the fastest level (some 230 to 1) behind the raw length
// `raw`, with no end, so that it would inflate past any length it announces. It is one fully
// flushed piece repeated, so the piece is compressed once and the bomb is made at once.

#include "net/payload.hpp"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plx_test {

inline std::string zero_bomb(std::size_t size, std::uint32_t raw) {
  std::string block(4, '\0');
  net::put_u32(block.data(), raw);
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) throw std::runtime_error("deflateInit failed");
  const std::string zeros(16 << 20, '\0');
  auto piece = [&] {
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FULL_FLUSH);
    if (status != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate failed");
    out.erase(out.size() - z.avail_out);  // erase, not resize: GCC 12 warns of a resize it cannot see shrink
    return out;
  };
  block += piece();  // with the zlib header
  const std::string again = piece();
  deflateEnd(&z);
  while (block.size() < size) block += again;
  return block;
}

}  // namespace plx_test
