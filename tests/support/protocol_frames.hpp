#pragma once
// Frames of the search protocol written byte by byte, for scripted peers that play a server
// (plx_test::Peer_step::write). Header-only: the test program links plx_net.

#include "net/payload.hpp"
#include "net/wire_records.hpp"

#include <cstdint>
#include <string>

namespace plx_test {

// A command frame: the word, big-endian.
inline std::string command_frame(std::uint32_t word) {
  std::string bytes(4, '\0');
  net::put_u32(bytes.data(), word);
  return bytes;
}

// An object frame around a block as it is (damaged blocks included).
inline std::string object_frame(const std::string& block) {
  return command_frame(static_cast<std::uint32_t>(block.size())) + block;
}

// An object frame holding a record, as a server sends it.
template <class T>
std::string record_frame(const T& record) {
  return object_frame(net::compress_payload(net::record_text(record)));
}

}  // namespace plx_test
