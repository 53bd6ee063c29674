#include "evo/solution/solution_text.hpp"

#include "evo/solution/solution.hpp"
#include "solution_support.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using Texts = std::vector<std::string>;

TEST(Split_equation_texts, pieces_indexes_and_fills) {
  const struct {
    std::string text;
    std::int32_t n;
    std::optional<Texts> expected;
  } cases[] = {
      {"f0 = x0, f1 = x1 * 2", 2, Texts{" x0", " x1 * 2"}},
      {"f1 = x0, f0 = 3", 2, Texts{" 3", " x0"}},
      {"f0 = x0", 2, std::nullopt},
      {"f2 = x0, f0 = 1, f1 = 2", 2, Texts{" 1", " 2"}},
      {"x0 + 1", 1, Texts{"x0 + 1"}},
      {"x0, x1", 2, Texts{"x1", "x1"}},  // unnamed pieces go to f0, the last wins, copied on
      {"x0", 3, Texts{"x0", "x0", "x0"}},
      {"f = x0", 1, Texts{" x0"}},
      {"f = x0", 2, Texts{" x0", " x0"}},  // an empty index sets no explicit flag
      {"f0 = max(x0, x1)", 1, Texts{" max(x0, x1)"}},
      {"f0 = g(x0, (x1, x2)), f1 = 1", 2, Texts{" g(x0, (x1, x2))", " 1"}},
      {"fa = x0", 1, std::nullopt},
      {"f 1 = x0, f0 = 2", 2, Texts{" 2", " x0"}},
      {"floor(x0)", 1, Texts{"floor(x0)"}},
      {",x0", 1, Texts{",x0"}},
      {"x0,", 1, Texts{"x0,"}},  // the last character stays in the last piece
      {"x0 + 1)", 1, Texts{"x0 + 1)"}},
      {"  \t f0 =  x0 \r\n", 1, Texts{"  x0"}},
      {"", 1, std::nullopt},
      {"", 0, std::nullopt},
      {"   ", 1, std::nullopt},
      {"f0 =", 1, std::nullopt},
      {"f0 = , f0 = x1", 1, Texts{" x1"}},
      {"f0 = x0, f0 = x1", 1, Texts{" x1"}},  // a later piece replaces an earlier one
      {"f1 = x0", 1, std::nullopt},
      {"f0 = x0", 0, std::nullopt},
      // The index: digits with one optional sign, within int32, nothing else.
      {"f+1 = x0, f0 = 2", 2, Texts{" 2", " x0"}},
      {"f+-1 = x0", 1, std::nullopt},
      {"f-+1 = x0", 1, std::nullopt},
      {"f-0 = x0", 1, Texts{" x0"}},
      {"f-1 = x0, f0 = 2", 1, Texts{" 2"}},
      {"f1x = x0", 2, std::nullopt},
      {"f0x1 = x0", 1, std::nullopt},
      {"f1.0 = x0", 2, std::nullopt},
      {"f0 1 = x0", 2, std::nullopt},
      {"f+ = x0", 1, std::nullopt},
      {"f- = x0", 1, std::nullopt},
      {"f2147483647 = x0", 1, std::nullopt},    // in range, but not below n
      {"f2147483648 = x0", 1, std::nullopt},    // out of range: dropped, not wrapped
      {"f-2147483648 = x0, f0 = 1", 1, Texts{" 1"}},
      {"f-2147483649 = x0, f0 = 1", 1, Texts{" 1"}},
      {"f4294967296 = x0, f0 = 1", 1, Texts{" 1"}},  // 2^32 does not wrap to 0
      {"f00001 = x0, f0 = 1", 2, Texts{" 1", " x0"}},
      // The index is the part after the last ')' before the first '='.
      {"f(a)1 = x0, f0 = 2", 2, Texts{" 2", " x0"}},
      {"f(1) = x0", 1, Texts{" x0"}},
      // An explicit index anywhere asks for every function to be named.
      {"f1 = x0, x1", 2, Texts{"x1", " x0"}},
      {"f2 = x0, x1", 2, std::nullopt},
  };
  for (const auto& k : cases) {
    Texts texts{"stale"};
    const bool ok = evo::split_equation_texts(k.text, texts, k.n);
    EXPECT_EQ(ok, k.expected.has_value()) << "'" << k.text << "' n=" << k.n;
    if (k.expected && ok) {
      EXPECT_EQ(texts, *k.expected) << "'" << k.text << "' n=" << k.n;
    }
    if (!ok) {
      EXPECT_TRUE(texts.empty()) << "'" << k.text << "'";
    }
  }
}

TEST(Split_equation_texts, index_parsing_ignores_the_process_locale) {
  Comma_locale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  Texts texts;
  ASSERT_TRUE(evo::split_equation_texts("f1 = 2.5, f0 = x0", texts, 2));
  EXPECT_EQ(texts, (Texts{" x0", " 2.5"}));
}

TEST(Solution_parse, round_trip_and_failures) {
  const math::Context ctx = search_context({"x", "y"}, 2);
  evo::Solution s;
  ASSERT_TRUE(s.parse("f1 = x0 * 2, f0 = sin(x1) + 1.25", ctx));
  ASSERT_EQ(s.equations.size(), 2u);
  const std::string text = s.to_string(ctx, 2);
  EXPECT_EQ(text, "f0 = sin(x1) + 1.25, f1 = x0*2");
  evo::Solution back;
  ASSERT_TRUE(back.parse(text, ctx));
  EXPECT_EQ(back.hash_value(), s.hash_value());

  // A failed split leaves the solution as it was.
  evo::Solution untouched = s;
  EXPECT_FALSE(untouched.parse("f0 = x0", ctx));
  EXPECT_EQ(untouched.equations.size(), 2u);
  // A text that does not compile stops the parse; the equations before it stay.
  evo::Solution partial;
  EXPECT_FALSE(partial.parse("f0 = x0, f1 = x1 +", ctx));
  EXPECT_EQ(partial.equations.size(), 1u);
  evo::Solution call;
  EXPECT_FALSE(call.parse("f0 = f1(x0), f1 = x1", ctx));
  EXPECT_TRUE(call.equations.empty());
}

}  // namespace
