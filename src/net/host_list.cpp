#include "net/host_list.hpp"

#include <algorithm>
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_comment(std::string_view host) { return host.front() == '#' || host.front() == '/' || host.front() == '%'; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Two colons at least, groups of up to four hex digits between them, the last group perhaps an
// IPv4 address: an IPv6 address in colon notation.
bool looks_like_ipv6(std::string_view s) {
  std::size_t colons = 0;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = std::min(s.find(':', begin), s.size());
    const std::string_view group = s.substr(begin, end - begin);
    const bool last = end == s.size();
    const bool hex = group.size() <= 4 && std::all_of(group.begin(), group.end(), is_hex_digit);
    const bool dotted = last && !group.empty() && group.find_first_not_of("0123456789.") == std::string_view::npos;
    if (!hex && !dotted) return false;
    if (last) break;
    ++colons;
    begin = end + 1;
  }
  return colons >= 2;
}

// Why `host` is neither a host name nor an IPv4 address; empty when it is one.
std::string host_problem(std::string_view host) {
  if (host.find_first_not_of("0123456789.") == std::string_view::npos) {
    // Digits and dots only: meant as an IPv4 address.
    int parts = 0;
    bool good = true;
    std::size_t begin = 0;
    while (good) {
      const std::size_t end = std::min(host.find('.', begin), host.size());
      const std::string_view part = host.substr(begin, end - begin);
      good = !part.empty() && part.size() <= 3 && std::stoi(std::string(part)) <= 255;
      ++parts;
      if (end == host.size()) break;
      begin = end + 1;
    }
    if (good && parts == 4) return {};
    return quoted(host) + " is no IPv4 address (four numbers from 0 to 255 between dots)";
  }
  if (host.size() > 253) return "the host name is longer than 253 characters";
  std::size_t begin = 0;
  while (begin <= host.size()) {
    const std::size_t end = std::min(host.find('.', begin), host.size());
    const std::string_view label = host.substr(begin, end - begin);
    // One final dot ends a fully qualified name.
    if (label.empty() && !(end == host.size() && begin > 0)) return quoted(host) + " is no host name: it holds an empty part between dots";
    for (const char c : label)
      if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-')
        return quoted(host) + " is no host name: it holds " + quoted(std::string_view(&c, 1)) +
               " (a host name is made of letters, digits, '-' and '.')";
    if (label.size() > 63) return quoted(host) + " is no host name: a part between dots is longer than 63 characters";
    if (!label.empty() && (label.front() == '-' || label.back() == '-'))
      return quoted(host) + " is no host name: a part begins or ends with '-'";
    if (end == host.size()) break;
    begin = end + 1;
  }
  return {};
}

// Why the trimmed entry `piece` names no server; empty when it does or is a comment.
std::string entry_problem(std::string_view piece) {
  const auto colon = piece.find(':');
  const std::string_view host = trim(piece.substr(0, colon));
  if (!host.empty() && is_comment(host)) return {};
  if (looks_like_ipv6(piece))
    return "it is an IPv6 address, which the list cannot hold: give the server's host name or IPv4 address";
  if (host.empty()) return "there is no host before the colon";
  if (colon != std::string_view::npos) {
    const std::string_view port = trim(piece.substr(colon + 1));
    if (port.find(':') != std::string_view::npos)
      return "it holds more than one colon, as two addresses with no separator between them would";
    if (!port.empty()) {
      int value = 0;
      const std::string_view digits = port.front() == '+' || port.front() == '-' ? port.substr(1) : port;
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return "the port " + quoted(port) + " is not a number";
      if (!read_port(port, value) || value < 1 || value > 65535)
        return "the port " + std::string(port) + " is not a port number from 1 to 65535";
    }
  }
  return host_problem(host);
}

// Calls `piece(line, line text, run, trimmed piece)` for every piece between separators, in
// text order, empty ones included; `run` is the text between the separators other than a space
// that the piece stands in. A line feed is one of the separators, so splitting each line at the
// others gives the pieces of the whole text.
template <class Piece>
void for_each_piece(std::string_view all, Piece piece) {
  constexpr std::string_view within_line = "\r,; \t";
  static_assert(within_line.size() + 1 == separators.size());
  constexpr std::string_view but_space = "\r,;\t";
  std::size_t line_begin = 0;
  for (int line = 1; line_begin <= all.size(); ++line) {
    std::size_t line_end = all.find('\n', line_begin);
    if (line_end == std::string_view::npos) line_end = all.size();
    const std::string_view line_text = all.substr(line_begin, line_end - line_begin);
    std::size_t begin = 0;
    std::size_t run_begin = 0;
    while (begin <= line_text.size()) {
      std::size_t end = line_text.find_first_of(within_line, begin);
      if (end == std::string_view::npos) end = line_text.size();
      const std::size_t run_end = std::min(line_text.find_first_of(but_space, run_begin), line_text.size());
      piece(line, line_text, line_text.substr(run_begin, run_end - run_begin), trim(line_text.substr(begin, end - begin)));
      if (end == run_end) run_begin = end + 1;
      begin = end + 1;
    }
    line_begin = line_end + 1;
  }
}

}  // namespace

std::vector<Host_list_problem> check_host_list(const std::string& text) {
  std::vector<Host_list_problem> problems;
  // The words of one run between separators other than a space: two addresses there, each
  // fine, are more likely one name with a space in it ("my server") than two servers.
  struct Run {
    int line = 0;
    std::string_view line_text, text;
    int words = 0;
    bool fine = true;  // no word of it is a comment or has a problem of its own
  } run;
  const auto end_run = [&] {
    if (run.words < 2 || !run.fine) return;
    const std::string entry(trim(run.text));
    problems.push_back({run.line, std::string(trim(run.line_text)), entry,
                     quoted(entry) + " is no host name: it holds a space (a host name is made of letters, digits, '-' "
                                     "and '.'); put each server on a line of its own"});
  };
  for_each_piece(text, [&](int line, std::string_view line_text, std::string_view run_text, std::string_view piece) {
    if (line != run.line || run_text.data() != run.text.data()) {
      end_run();
      run = Run{line, line_text, run_text, 0, true};
    }
    if (piece.empty()) return;
    ++run.words;
    const auto colon = piece.find(':');
    const std::string_view host = trim(piece.substr(0, colon));
    if (!host.empty() && is_comment(host)) run.fine = false;
    std::string reason = entry_problem(piece);
    if (reason.empty()) return;
    run.fine = false;
    problems.push_back({line, std::string(trim(line_text)), std::string(piece), std::move(reason)});
  });
  end_run();
  return problems;
}

Host_list parse_host_list(const std::string& text, int default_port) {
  Host_list hosts;
  for_each_piece(text, [&](int, std::string_view, std::string_view, std::string_view piece) {
    std::string_view host = piece;
    int port = default_port;
    if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
      host = trim(piece.substr(0, colon));
      if (!read_port(trim(piece.substr(colon + 1)), port)) port = default_port;
    }
    if (host.empty() || is_comment(host)) return;
    hosts.emplace_back(std::string(host), port);
  });
  return hosts;
}

}  // namespace net
