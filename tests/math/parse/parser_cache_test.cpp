#include "math/parse/parser_cache.hpp"

#include "math/parse/expression_parser.hpp"
#include "math/parse/parse.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using math::Context;
using math::Expression;
using math::Parser_cache;
using namespace plx_test;

// Context i has the one input "v<i>".
Context numbered(int i) { return context_of({"v" + std::to_string(i)}); }

std::vector<Context> numbered_contexts(int count) {
  std::vector<Context> contexts;
  for (int i = 0; i < count; ++i) contexts.push_back(numbered(i));
  return contexts;
}

// Parses with the grammar itself, as parse_expression does after its lookup.
bool recognises(const math::ExpressionParser& grammar, const std::string& text, Expression& out) {
  const char* p = text.data();
  return grammar.parse(p, text.data() + text.size(), out) && p == text.data() + text.size();
}

TEST(ParserCache, BuildsOncePerContextAndHitsOnEqualCopies) {
  Parser_cache cache;
  const Context a = numbered(0);
  const auto first = cache.parser_for(a);
  const Context copy = a;
  EXPECT_EQ(cache.parser_for(copy), first);
  EXPECT_EQ(cache.builds(), 1);
  EXPECT_NE(cache.parser_for(numbered(1)), first);
  EXPECT_EQ(cache.builds(), 2);
  EXPECT_EQ(cache.size(), 2);
}

TEST(ParserCache, EvictsTheLeastRecentlyUsed) {
  Parser_cache cache;
  const std::vector<Context> contexts = numbered_contexts(103);
  for (int i = 0; i < 100; ++i) cache.parser_for(contexts[i]);
  EXPECT_EQ(cache.size(), 100);

  // The 101st context evicts the first.
  cache.parser_for(contexts[100]);
  EXPECT_EQ(cache.size(), 100);
  EXPECT_FALSE(cache.contains(contexts[0]));
  EXPECT_TRUE(cache.contains(contexts[1]));

  // Parsing against it again builds anew and makes it the most recent; a hit on context 2
  // moves that one to the front too, so the next evictions take contexts 3 and 4.
  cache.parser_for(contexts[0]);
  EXPECT_EQ(cache.builds(), 102);
  EXPECT_FALSE(cache.contains(contexts[1]));
  cache.parser_for(contexts[2]);
  EXPECT_EQ(cache.builds(), 102);
  cache.parser_for(contexts[101]);
  EXPECT_TRUE(cache.contains(contexts[0]));
  EXPECT_TRUE(cache.contains(contexts[2]));
  EXPECT_FALSE(cache.contains(contexts[3]));
  cache.parser_for(contexts[102]);
  EXPECT_FALSE(cache.contains(contexts[4]));
  EXPECT_EQ(cache.size(), 100);
}

TEST(ParserCache, ContextsHoldingNaNNeverHitAndNeverOverfill) {
  Parser_cache cache;
  Context complexity_nan = numbered(0);
  complexity_nan.op_complexities[5] = std::numeric_limits<double>::quiet_NaN();
  Context weight_nan = numbered(1);
  weight_nan.set_nest_depth_weight(std::numeric_limits<double>::quiet_NaN());

  for (int i = 0; i < 130; ++i) cache.parser_for(i % 2 == 0 ? complexity_nan : weight_nan);
  EXPECT_EQ(cache.builds(), 130);
  EXPECT_EQ(cache.size(), 100);

  // Ordinary contexts still find their entries and push the NaN ones out.
  const std::vector<Context> contexts = numbered_contexts(150);
  for (const Context& c : contexts) cache.parser_for(c);
  EXPECT_EQ(cache.size(), 100);
  const std::int64_t builds = cache.builds();
  for (int i = 50; i < 150; ++i) cache.parser_for(contexts[i]);
  EXPECT_EQ(cache.builds(), builds);
}

TEST(ParserCache, AGrammarOutlivesItsEviction) {
  Parser_cache cache(2);
  const auto held = cache.parser_for(context_of({"x"}));
  cache.parser_for(numbered(1));
  cache.parser_for(numbered(2));
  EXPECT_FALSE(cache.contains(context_of({"x"})));
  Expression out;
  ASSERT_TRUE(recognises(*held, "x + 1", out));
  EXPECT_EQ(out, add(var(0), n(1)));
}

TEST(ParserCache, TheProcessCacheServesParseExpression) {
  Parser_cache& cache = Parser_cache::instance();
  EXPECT_EQ(&cache, &Parser_cache::instance());
  const Context fresh = context_of({"only_in_this_test"});
  Expression out;
  const std::int64_t before = cache.builds();
  EXPECT_EQ(math::parse_expression("only_in_this_test", fresh, out), -1);
  EXPECT_EQ(math::parse_expression("2*only_in_this_test", fresh, out), -1);
  EXPECT_EQ(cache.builds(), before + 1);
  EXPECT_TRUE(cache.contains(fresh));
}

// The texts and contexts of the concurrency tests; the contexts name the same inputs at
// different positions, so a grammar handed to the wrong context gives a different tree.
const char* const texts[] = {
    "x + 1",           "y := a & b",        "sma(x, 10) * b", "f2(x, y) - g()", "2^3^2!",
    "-x^2 + pi",       "add(a, b, x, y)",   "x y",            "delay(a + 1, 3)", "1 + foo(x)",
    "(x + y) / (a - b)", "3.25e-1 * y",     "if(x < y, a, b)", "x + ",          "D(x, y, a)",
};

std::vector<Context> thread_contexts() {
  std::vector<Context> contexts = {context_of({"x", "y", "a", "b"}),
                                   context_of({"b", "a", "y", "x"}),
                                   context_of({"a", "x", "b", "y"})};
  // Enough further contexts that the process cache evicts while the threads parse.
  for (int i = 0; i < 120; ++i) {
    Context c = context_of({"x", "y", "a", "b"});
    c.variable_names.push_back("extra" + std::to_string(i));
    contexts.push_back(std::move(c));
  }
  return contexts;
}

struct Outcome {
  std::int64_t result;
  std::string dump;
  bool operator==(const Outcome& o) const { return result == o.result && dump == o.dump; }
};

Outcome parse_case(const std::string& text, const Context& context) {
  Expression out;
  const std::int64_t result = math::parse_expression(text, context, out);
  return {result, out.dump_text()};
}

TEST(ParseExpressionConcurrency, EightThreadsAgreeWithASerialRun) {
  const std::vector<Context> contexts = thread_contexts();
  constexpr std::size_t num_texts = std::size(texts);
  std::vector<Outcome> serial;
  for (const Context& c : contexts)
    for (const char* t : texts) serial.push_back(parse_case(t, c));

  constexpr int num_threads = 8;
  constexpr int rounds = 3;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < num_threads; ++t) {
    threads.emplace_back([&, t] {
      const std::size_t total = serial.size();
      for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < total; ++k) {
          // Each thread walks the cases in its own order.
          const std::size_t i = (k * 7 + static_cast<std::size_t>(t) * 31) % total;
          if (!(parse_case(texts[i % num_texts], contexts[i / num_texts]) == serial[i]))
            mismatches.fetch_add(1);
        }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_LE(Parser_cache::instance().size(), Parser_cache::default_capacity);
}

// A small cache under contention: threads miss on the same contexts at once, build twice
// and replace each other's entries; every grammar handed out must fit its context.
TEST(ParserCacheConcurrency, SimultaneousMissesReplaceCleanly) {
  Parser_cache cache(3);
  std::vector<Context> contexts;
  for (int i = 0; i < 6; ++i) {
    std::vector<std::string> names(static_cast<std::size_t>(i) + 1, "unused");
    names[static_cast<std::size_t>(i)] = "v";
    contexts.push_back(context_of(names));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 400; ++k) {
        const int i = (k + t) % 6;
        Expression out;
        if (!recognises(*cache.parser_for(contexts[static_cast<std::size_t>(i)]), "v", out) ||
            out.op.x_index != i)
          mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(cache.size(), 3);
}

}  // namespace
