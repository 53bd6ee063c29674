#pragma once
// The payload block of an object frame: the archive text's length (4 bytes, big-endian), then
// the text as one zlib stream.

#include "net/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace net {

// The bytes a block of a text of `length` bytes may need: zlib's bound for one call at the
// default level, L + L/4096 + L/16384 + 11 over the low 32 bits of L, plus the 4-byte raw length.
std::size_t payload_bound(std::size_t length);

// Writes the block of `text` to `out`, which holds payload_bound(text.size()) bytes; returns
// the block's length. std::runtime_error when zlib fails.
std::size_t compress_payload_to(char* out, std::string_view text, int level = -1);

// The block of `text` at the given zlib level (-1: zlib's default).
std::string compress_payload(std::string_view text, int level = -1);

// The text of a block, or the empty text when the block is shorter than 5 bytes, announces a
// raw length of 0, one above max_raw_length or more than max_inflation_ratio times its
// compressed bytes, or does not inflate to at most that length.
std::string decompress_payload(std::string_view block);

enum class Inflate_result { ok, damaged, refused };
// The same, step by step: the text grows with what the stream really inflates to, never to the
// announced raw length up front, and `allow(bytes)` is asked before it grows to `bytes`; when
// it says no the result is `refused` and `text` is empty. A block that decompress_payload gives
// the empty text for is `damaged`, and so is one announcing more than `max_raw` bytes (a
// receiver that knows its payloads are smaller says so, and a forged length costs nothing).
Inflate_result inflate_payload(std::string_view block, std::string& text,
                               const std::function<bool(std::size_t)>& allow,
                               std::uint32_t max_raw = max_raw_length);

// Big-endian 32-bit words.
void put_u32(char* out, std::uint32_t value);
std::uint32_t get_u32(const char* in);

}  // namespace net
