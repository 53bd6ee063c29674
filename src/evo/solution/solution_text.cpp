// Solution texts back into solutions: the split into equation texts and the parse.

#include "evo/solution/solution_text.hpp"

#include "evo/solution/solution.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace evo {

namespace {

// The space class of the classic locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// An optional '+' or '-', then decimal digits and nothing else, within int32; independent
// of the process locale.
std::optional<std::int32_t> function_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // After a '+' only digits may follow; from_chars itself takes a '-' but never a '+'.
  if (s.empty() || (s.front() != '-' && (s.front() < '0' || s.front() > '9'))) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

struct Splitter {
  std::vector<std::string>& texts;
  std::int32_t n;
  std::int32_t filled = 0;
  bool explicit_index = false;

  void take(std::string_view piece) {
    std::string_view p = trimmed(piece);
    std::int64_t w = 0;
    const std::size_t equals = p.find('=');
    if (!p.empty() && equals != std::string_view::npos && p.front() == 'f') {
      std::string_view index = p.substr(1, equals - 1);
      const std::size_t parenthesis = index.rfind(')');
      if (parenthesis != std::string_view::npos) index.remove_prefix(parenthesis + 1);
      index = trimmed(index);
      if (!index.empty()) {
        const std::optional<std::int32_t> value = function_index(index);
        if (!value) return;
        w = *value;
        explicit_index = true;
      }
      p = p.substr(equals + 1);
    }
    if (p.empty() || w < 0 || w >= n) return;
    const auto slot = static_cast<std::size_t>(w);
    if (texts.size() < slot + 1) texts.resize(slot + 1);
    if (texts[slot].empty()) ++filled;
    texts[slot].assign(p);
  }
};

}  // namespace

bool split_equation_texts(const std::string& text, std::vector<std::string>& texts, std::int32_t n) {
  texts.clear();
  texts.reserve(static_cast<std::size_t>(std::max(n, 0)));
  Splitter splitter{texts, n};
  const std::string_view all(text);
  std::int64_t depth = 0;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < all.size(); ++pos) {
    const char c = all[pos];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    std::size_t end;
    if (pos + 1 == all.size()) end = pos + 1;  // the last character stays in the last piece
    else if (c == ',' && depth == 0) end = pos;
    else continue;
    // An empty piece is no piece: its comma becomes the first character of the next one.
    if (end == start) continue;
    splitter.take(all.substr(start, end - start));
    start = pos + 1;
  }
  bool ok;
  if (splitter.filled == 0 || texts.empty()) {
    ok = false;
  } else if (splitter.explicit_index || n < 2) {
    ok = splitter.filled >= n && texts.size() >= static_cast<std::size_t>(n);
  } else {
    while (texts.size() < static_cast<std::size_t>(n)) texts.push_back(texts.back());
    ok = true;
  }
  if (!ok) texts.clear();
  return ok;
}

bool Solution::parse(const std::string& text, const math::Context& context) {
  std::vector<std::string> texts;
  if (!split_equation_texts(text, texts, context.num_functions)) return false;
  return assign_from_expressions(texts, context);
}

}  // namespace evo
