#include "server/first_bytes.hpp"

namespace net {

namespace {

constexpr unsigned char handshake_record = 0x16;
constexpr unsigned char client_hello = 0x01;
constexpr std::size_t record_header = 5;
constexpr std::size_t message_header = 4;
constexpr std::size_t max_record = std::size_t{1} << 14;  // of a record's plaintext

}  // namespace

First_bytes first_bytes_shown(const unsigned char* bytes, std::size_t size, bool cut) {
  if (size == 0) return First_bytes::none;
  // The handshake message's bytes gathered from the records so far, and the first four of
  // them: its type and length.
  unsigned char header[message_header] = {};
  std::size_t gathered = 0;
  std::size_t at = 0;
  while (at < size) {
    // Not a handshake record: the TLS library refuses it at once, at no cost.
    if (bytes[at] != handshake_record) return First_bytes::other;
    if (size - at < record_header) break;
    const std::size_t length = std::size_t{bytes[at + 3]} << 8 | bytes[at + 4];
    // Known from the header alone: no need to wait for a body that need never come.
    if (length == 0 || length > max_record) return First_bytes::malformed;
    const std::size_t body = at + record_header;
    const std::size_t here = length < size - body ? length : size - body;
    for (std::size_t i = 0; i < here && gathered + i < message_header; ++i) header[gathered + i] = bytes[body + i];
    gathered += here;
    // A first message other than a ClientHello is refused at once too.
    if (gathered > 0 && header[0] != client_hello) return First_bytes::other;
    if (gathered >= message_header) {
      const std::size_t message =
          message_header + (std::size_t{header[1]} << 16 | std::size_t{header[2]} << 8 | header[3]);
      if (gathered >= message) return First_bytes::hello;
    }
    if (here < length) break;
    at = body + length;
  }
  return cut ? First_bytes::more : First_bytes::part;
}

}  // namespace net
