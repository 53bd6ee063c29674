#include "net/host_list.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace net {

namespace {

constexpr std::string_view separators = "\r\n,; \t";
constexpr std::string_view white_space = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(white_space);
  return s.substr(first, last - first + 1);
}

// An optional sign, then decimal digits only, within 32 bits.
bool read_port(std::string_view text, int& port) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

Host_list parse_host_list(const std::string& text, int default_port) {
  Host_list hosts;
  const std::string_view all(text);
  std::size_t begin = 0;
  while (begin <= all.size()) {
    std::size_t end = all.find_first_of(separators, begin);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = trim(all.substr(begin, end - begin));
    begin = end + 1;

    std::string_view host = piece;
    int port = default_port;
    if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
      host = trim(piece.substr(0, colon));
      if (!read_port(trim(piece.substr(colon + 1)), port)) port = default_port;
    }
    if (host.empty() || host.front() == '#' || host.front() == '/' || host.front() == '%') continue;
    hosts.emplace_back(std::string(host), port);
  }
  return hosts;
}

}  // namespace net
