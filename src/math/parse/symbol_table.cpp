/*
 * Stores a trie as one growing vector of nodes linked by index, with node 0 as the root, where
 * adding and matching both descend by the same binary-searched step, which gives -1 when no edge
 * exists.
 */
#include "math/parse/symbol_table.hpp"

#include <algorithm>

namespace math::parse_detail {

namespace {

bool byte_less(const std::pair<unsigned char, std::int32_t>& entry, unsigned char byte) {
  return entry.first < byte;
}

}  // namespace

std::int32_t Symbol_table::child(std::int32_t node, unsigned char byte) const {
  const auto& children = nodes_[static_cast<std::size_t>(node)].children;
  const auto it = std::lower_bound(children.begin(), children.end(), byte, byte_less);
  return it != children.end() && it->first == byte ? it->second : -1;
}

void Symbol_table::add(std::string_view key, std::int32_t value) {
  if (key.empty()) return;
  std::int32_t node = 0;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    std::int32_t next = child(node, byte);
    if (next < 0) {
      next = static_cast<std::int32_t>(nodes_.size());
      nodes_.emplace_back();
      // Looked up only after emplace_back, which may reallocate the node vector and leave an
      // earlier reference dangling.
      auto& children = nodes_[static_cast<std::size_t>(node)].children;
      children.insert(std::lower_bound(children.begin(), children.end(), byte, byte_less),
                      {byte, next});
    }
    node = next;
  }
  Node& end = nodes_[static_cast<std::size_t>(node)];
  if (!end.has_value) {
    end.has_value = true;
    end.value = value;
  }
}

std::pair<std::size_t, std::int32_t> Symbol_table::longest_match(const char* first,
                                                                 const char* last) const {
  std::pair<std::size_t, std::int32_t> best{0, 0};
  std::int32_t node = 0;
  // Keeps the last node with a value while descending. With keys "a" and "abc", the text "abd"
  // records length 1 at a, passes b without a value, stops at d and returns 1.
  for (const char* p = first; p != last; ++p) {
    node = child(node, static_cast<unsigned char>(*p));
    if (node < 0) break;
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    if (n.has_value) best = {static_cast<std::size_t>(p - first + 1), n.value};
  }
  return best;
}

}  // namespace math::parse_detail
