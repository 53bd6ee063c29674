#pragma once
// The fixed words of the program's two protocols over net::Connection frames: the search
// protocol's commands, the hello words of both protocols, and the limits a receiver applies to
// the sizes a peer announces.

#include <cstdint>
#include <string_view>

namespace net {

// Commands of the search protocol, each a command word from the client. The server answers
// every one but `close` and `progress` with a net::Error_code, `progress` with an
// evo::Search_progress.
namespace command {
inline constexpr std::uint32_t close = 101;     // ends the exchange; no answer
inline constexpr std::uint32_t hosts = 200;     // child hosts, participant index and count
inline constexpr std::uint32_t pause = 201;
inline constexpr std::uint32_t resume = 202;
inline constexpr std::uint32_t stop = 203;
inline constexpr std::uint32_t settings = 300;  // the search's evo::Original_settings
inline constexpr std::uint32_t seed = 301;      // a seed's text and tag
inline constexpr std::uint32_t progress = 401;
}  // namespace command

// The first word each side sends after the TLS handshake, pairwise different, so that neither
// protocol's peer takes the other's for its own.
inline constexpr std::uint32_t search_client_hello = 0x504C5853;   // "PLXS"
inline constexpr std::uint32_t search_server_answer = 0x53585043;  // "SXPC"
inline constexpr std::uint32_t update_client_hello = 0x504C5855;   // "PLXU"
inline constexpr std::uint32_t update_service_hello = 0x55585043;  // "UXPC"

// A block length above this ends the connection before anything is allocated for it.
inline constexpr std::uint32_t max_block_length = std::uint32_t{256} << 20;
// A raw length above either bound is a damaged block: deflate cannot expand a stream by more
// than 1032 to 1, and no payload of ours comes near 1 GiB.
inline constexpr std::uint32_t max_raw_length = std::uint32_t{1} << 30;
inline constexpr std::uint64_t max_inflation_ratio = 1032;

// A start the server cannot admit now (every search slot taken) is answered with an error whose
// message begins with this, so that a client can tell a full server from bad settings and try
// another one.
inline constexpr std::string_view server_busy_prefix = "Server busy";

inline bool is_server_busy_message(std::string_view message) {
  return message.substr(0, server_busy_prefix.size()) == server_busy_prefix;
}

}  // namespace net
