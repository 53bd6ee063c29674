// Every way user or file text becomes a formula reads the whole text or refuses it, with the
// place and the reason; only the prefix reader keeps a formula read from the start of a
// longer text. Seeds may not look back over rows.

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/expr/bytecode.hpp"
#include "math/parse/parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A search of y = f(x): the nested function reads its input under the name x.
evo::Desktop_settings& search_of_y_by_x() {
  static evo::Desktop_settings* settings = [] {
    auto* s = new evo::Desktop_settings;
    s->set_variables({"x", "y"});
    s->set_search_relation(math::Expression::from_string("y = f(x)", s->context), true);
    return s;
  }();
  return *settings;
}

bool is_nan_node(const math::Expression& e) {
  return e.op.id == math::op::CONSTANT && std::isnan(e.op.real) && e.args.empty();
}

TEST(Parse_entry_points, trailing_text_is_refused_everywhere_but_the_prefix_reader) {
  const math::Context top = plx_test::search_context({"<row>", "x", "y"}, 1);
  evo::Desktop_settings& settings = search_of_y_by_x();
  struct Entry {
    const char* name;
    // Whether the text was taken, in whole or in part.
    std::function<bool(const std::string&)> takes;
  };
  const std::vector<Entry> entries = {
      {"parse_expression",
       [&](const std::string& t) {
         math::Expression e;
         const bool whole = math::parse_expression(t, top, e) == -1;
         EXPECT_EQ(is_nan_node(e), !whole) << t;  // never the part it read
         return whole;
       }},
      {"Expression(text)", [&](const std::string& t) { return !is_nan_node(math::Expression(t, top)); }},
      {"Expression::from_string", [&](const std::string& t) { return !is_nan_node(math::Expression::from_string(t, top)); }},
      {"Bytecode(text)",
       [&](const std::string& t) { return math::Bytecode(t, top).ops != math::Bytecode(math::Expression()).ops; }},
      {"Solution::parse",
       [&](const std::string& t) {
         evo::Solution s;
         return s.parse("f = " + t, settings.context);
       }},
      {"Solution::parse_for_settings",
       [&](const std::string& t) {
         evo::Solution s;
         return s.parse_for_settings(t, settings, false);
       }},
      {"Solution::init_from_expressions",
       [&](const std::string& t) {
         evo::Solution s;
         return s.init_from_expressions({t}, settings, true);
       }},
  };
  const struct {
    const char* text;
    bool whole;
  } texts[] = {
      {"x + 1", true},     {"x + 1 ", true},    {"x + 1 x", false}, {"x + 1)", false},
      {"x +", false},      {"sin(x) 2", false}, {"(x", false},      {"", false},
  };
  for (const Entry& entry : entries) {
    for (const auto& t : texts) {
      // The nested function's input is x for the solution readers as for the others.
      EXPECT_EQ(entry.takes(t.text), t.whole) << entry.name << ": '" << t.text << "'";
    }
  }

  // The prefix reader keeps what it read, and says where it stopped.
  math::Expression prefix;
  EXPECT_EQ(math::parse_expression_prefix("x + 1 x", top, prefix), 6);
  EXPECT_EQ(prefix.to_string(top, "%.15g"), "x + 1");
}

TEST(Parse_entry_points, an_error_has_a_place_and_a_reason) {
  const math::Context top = plx_test::search_context({"<row>", "x1", "x2"}, 1);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"y = f(x1, x2", nullptr},  // y is no variable here
      {"x1 = f(x1, x2", "missing ')' at 13"},
      {"x1 = f(x1, zz)", "unknown variable zz at 11"},
      {"x1 = 2 *", "missing operand at 8"},
      {"x1 = cos(x1, x2)", "wrong number of arguments to cos at 5"},
      {"x1 = bar(x2)", "unknown function bar at 5"},
      {"x1 = x2 x2", "unexpected 'x' at 8"},
      {"x1 = x2 $", "unexpected '$' at 8"},
  };
  for (const auto& c : cases) {
    const std::optional<math::Parse_error> error = math::find_parse_error(c.text, top);
    ASSERT_TRUE(error.has_value()) << c.text;
    if (c.message != nullptr) {
      EXPECT_EQ(error->message(), c.message) << c.text;
    }
  }
  EXPECT_EQ(math::find_parse_error("y = f(x1, x2", top)->message(), "unknown variable y at 0");
  EXPECT_FALSE(math::find_parse_error("x1 = f(x1, x2) + 1", top).has_value());
}

TEST(Parse_entry_points, seeds_that_look_back_are_refused) {
  evo::Desktop_settings& settings = search_of_y_by_x();
  for (const char* seed : {"delay(x, 1)", "sma(x, 3)", "wma(x, 3)", "mma(x, 3)", "smm(x, 3)", "x*2 + sma(x, 3)",
                           "delay(x*2, 1)"}) {
    evo::Solution s;
    EXPECT_FALSE(s.parse_for_settings(seed, settings, true)) << seed;
  }
  evo::Solution plain;
  EXPECT_TRUE(plain.parse_for_settings("x*2 + 1", settings, true));
}

}  // namespace
