#pragma once
// A byte-string table with longest-match lookup, for the names the grammar recognises.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace math::parse_detail {

// A trie over bytes. Keys are matched byte for byte, case-sensitively; a lookup reports only
// the longest key that matches at the position, so a caller that then rejects it never falls
// back to a shorter key. Adding a key twice keeps the first value.
class Symbol_table {
 public:
  Symbol_table() : nodes_(1) {}

  void add(std::string_view key, std::int32_t value);

  // The length of the longest key that the text [first, last) starts with, and its value;
  // length 0 when no key matches (empty keys are never added).
  std::pair<std::size_t, std::int32_t> longest_match(const char* first, const char* last) const;

 private:
  struct Node {
    // Children sorted by byte, for a binary search.
    std::vector<std::pair<unsigned char, std::int32_t>> children;
    std::int32_t value = 0;
    bool has_value = false;
  };
  std::int32_t child(std::int32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
};

}  // namespace math::parse_detail
