// Seed solutions read from the target tab's text box and written back to it.

#include "desktop/target/seed_solutions.hpp"

#include <gtest/gtest.h>

namespace {

struct SeedCase {
  int functions;
  const char* text;
  // One entry per line that yields a seed, each holding one text per function, with "0" for a
  // function the line leaves out. A refused or blank line adds no entry.
  SeedList seeds;
};

// Commas inside parentheses do not split a line, so "f0 = min(x, y), z" gives two parts. The sign
// in "x >= 2" names no function, while "y == x" is read as "x".
TEST(SeedSolutions, LinesAreReadIntoOneTextPerFunction) {
  const std::vector<SeedCase> cases = {
      {1, "f = x*2", {{"x*2"}}},
      {1, "x*2", {{"x*2"}}},
      {1, "y = x + 1", {{"x + 1"}}},
      {2, "f1 = sin(x)", {{"0", "sin(x)"}}},
      {2, "a, b", {{"a", "b"}}},
      {2, "f0 = a, f1 = b", {{"a", "b"}}},
      {2, "f1 = a, b", {{"0", "b"}}},  // the unnamed part takes the count's place
      {2, "f0 = min(x, y), z", {{"min(x, y)", "z"}}},
      {2, "f5 = x", {}},
      {2, "a,,b", {{"a", "b"}}},
      {2, "a,", {{"a", "0"}}},
      {2, "   ", {}},
      {2, "", {}},
      {2, "f0 =", {}},
      {2, "f99999999999999999999 = x", {}},
      {1, "if(x <= 1, a, b)", {{"if(x <= 1, a, b)"}}},
      {1, "x >= 2", {{"x >= 2"}}},
      {1, "y = if(x >= 1, a, b)", {{"if(x >= 1, a, b)"}}},
      {1, "y == x", {{"x"}}},
      {1, "f == x", {{"x"}}},
      {1, "  f  = x\r", {{"x"}}},
      {1, "first line\n\nf = b\nc", {{"first line"}, {"b"}, {"c"}}},
      {3, "f2 = c, f0 = a", {{"a", "0", "c"}}},
      {0, "f = x", {}},
  };
  for (const SeedCase& c : cases) {
    // The count is traced too, since the same text reads differently with another number of
    // functions.
    SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.functions));
    EXPECT_EQ(parseSeedSolutions(QString::fromUtf8(c.text), c.functions), c.seeds);
  }
}

TEST(SeedSolutions, TheWrittenTextReadsBackAsTheSameSeeds) {
  const SeedList one = {{"x*2"}, {"sin(x) + 1"}};
  // The exact text is checked as well, because a round trip alone would still pass if writer and
  // reader changed together.
  EXPECT_EQ(formatSeedSolutions(one, 1).toStdString(), "f = x*2\nf = sin(x) + 1\n");
  EXPECT_EQ(parseSeedSolutions(formatSeedSolutions(one, 1), 1), one);

  // The inner comma and the "<=" must survive being read back.
  const SeedList two = {{"x", "0"}, {"min(x, y)", "x <= 2"}};
  EXPECT_EQ(formatSeedSolutions(two, 2).toStdString(), "f0 = x, f1 = 0\nf0 = min(x, y), f1 = x <= 2\n");
  EXPECT_EQ(parseSeedSolutions(formatSeedSolutions(two, 2), 2), two);

  // The same text for a relation that gained a function.
  EXPECT_EQ(parseSeedSolutions(QStringLiteral("f = x"), 2), (SeedList{{"x", "0"}}));
  // QString() compares equal to any empty string, null or not.
  EXPECT_EQ(formatSeedSolutions({}, 1), QString());
  // Two UTF-8 bytes must become one character.
  EXPECT_EQ(formatSeedSolutions({{"\xc3\xa9"}}, 1), QString::fromUtf8("f = \xc3\xa9\n"));
}

}  // namespace
