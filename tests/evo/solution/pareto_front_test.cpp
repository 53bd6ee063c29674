/*
 * Checks how a Pareto front takes in items, subtracts another front and passes through XML and
 * text archives. Starting fronts are written straight into the member vector, so a case can begin
 * with dominated, duplicate or NaN members that insertion would have refused. Ids follow the
 * position in the starting list, which lets a test tell which object stayed when metrics are
 * equal. Results are compared in storage order with NaN matching NaN. Archives that the writer
 * would not produce are put together by hand as text and then loaded.
 */
#include "evo/solution/pareto_front.hpp"
#include "evo/solution/pareto_front_archive.hpp"

#include "support/archive_text.hpp"

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// The stored object: just a name, so that tests can see which object survived.
struct Tag {
  std::int32_t id = -1;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    // XML archives need a name for every value, hence the name-value pair; text archives store the
    // value alone.
    ar& boost::serialization::make_nvp("id", id);
  }
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <std::size_t N>
using Front = math::Pareto_front<Tag, N>;

// Bypasses insert, so the members stay exactly as listed, and member i gets id i.
template <std::size_t N>
Front<N> front_of(const std::vector<std::array<double, N>>& metrics) {
  Front<N> f;
  for (std::size_t i = 0; i < metrics.size(); ++i)
    f.front.emplace_back(Tag{static_cast<std::int32_t>(i)}, metrics[i]);
  return f;
}

template <std::size_t N>
std::string show(const std::vector<std::array<double, N>>& ms) {
  std::string s = "[";
  for (const auto& m : ms) {
    s += "(";
    // std::to_string prints six decimals, so two values that differ by less than that look alike
    // in a failure message although the comparison told them apart.
    for (std::size_t k = 0; k < N; ++k) s += (k ? "," : "") + std::to_string(m[k]);
    s += ")";
  }
  return s + "]";
}

// NaN matches NaN.
template <std::size_t N>
bool same_metrics(const std::array<double, N>& a, const std::array<double, N>& b) {
  // Comparison is exact, without a tolerance, and -0.0 equals 0.0.
  for (std::size_t k = 0; k < N; ++k)
    if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
  return true;
}

template <std::size_t N>
std::vector<std::array<double, N>> metrics_of(const std::vector<math::Pareto_item<Tag, N>>& items) {
  std::vector<std::array<double, N>> out;
  for (const auto& item : items) out.push_back(item.metrics);
  return out;
}

template <std::size_t N>
void expect_metrics(const std::vector<math::Pareto_item<Tag, N>>& items,
                    const std::vector<std::array<double, N>>& expected, const std::string& label) {
  const auto got = metrics_of(items);
  bool same = got.size() == expected.size();
  // Testing same first keeps the loop from indexing past the end of expected when the sizes
  // differ.
  for (std::size_t i = 0; same && i < got.size(); ++i) same = same_metrics(got[i], expected[i]);
  EXPECT_TRUE(same) << label << ": got " << show(got) << ", expected " << show(expected);
}

template <std::size_t N>
struct Insert_case {
  const char* label;
  std::vector<std::array<double, N>> before;
  std::array<double, N> newcomer;
  bool inserted;
  std::vector<std::array<double, N>> after;  // in storage order
};

template <std::size_t N>
void run_insert_cases(const std::vector<Insert_case<N>>& cases) {
  for (const auto& c : cases) {
    Front<N> f = front_of(c.before);
    // Id 100 is above the ids front_of gives to these short lists, so the newcomer can be told
    // from the old members.
    EXPECT_EQ(f.insert(math::Pareto_item<Tag, N>(Tag{100}, c.newcomer)), c.inserted) << c.label;
    expect_metrics(f.front, c.after, c.label);
    // The newcomer is always last when it entered.
    if (c.inserted) {
      EXPECT_EQ(f.front.back().object.id, 100) << c.label;
    }
  }
}

// Smaller is better, and NaN ranks behind every number, infinity included. In the worked order,
// (5, 5) at index 1 is replaced by the last member (7, 4.5), which is dominated too, so the same
// index has to be looked at again before (9, 1) lands there and the newcomer is appended. In the
// case that removes two, (0, 9) stays because its 0 is below the newcomer's 1.
TEST(Pareto_front, insert_rule_and_storage_order_two_objectives) {
  // Worked order: X = (4, 4) dominates B = (5, 5) and D = (7, 4.5) only.
  run_insert_cases<2>({
      {"into empty", {}, {3, 3}, true, {{3, 3}}},
      {"incomparable", {{2, 3}}, {1, 5}, true, {{2, 3}, {1, 5}}},
      {"dominated", {{1, 3}}, {2, 3}, false, {{1, 3}}},
      {"equal metrics", {{1, 3}}, {1, 3}, false, {{1, 3}}},
      {"removes two", {{2, 3}, {1, 4}, {0, 9}}, {1, 3}, true, {{0, 9}, {1, 3}}},
      {"worked order", {{1, 9}, {5, 5}, {9, 1}, {7, 4.5}}, {4, 4}, true, {{1, 9}, {9, 1}, {4, 4}}},
      // A removed member's place is taken by the last one, not by shifting.
      {"swap with last", {{5, 5}, {1, 9}, {9, 1}}, {4, 4}, true, {{9, 1}, {1, 9}, {4, 4}}},
      {"dominates all", {{2, 3}, {3, 2}, {5, 5}}, {1, 1}, true, {{1, 1}}},
      {"NaN newcomer rejected", {{1, 3}}, {nan, 3}, false, {{1, 3}}},
      {"number beats NaN member", {{nan, nan}}, {1, 1}, true, {{1, 1}}},
      {"NaN matches NaN", {{nan, nan}}, {nan, nan}, false, {{nan, nan}}},
      {"NaN in one objective only", {{2, 5}}, {1, nan}, true, {{2, 5}, {1, nan}}},
      {"infinity is a number", {{std::numeric_limits<double>::infinity(), 1}}, {nan, 1}, false,
       {{std::numeric_limits<double>::infinity(), 1}}},
  });
}

// All four objectives count. In the last case the first member ties with the newcomer in three and
// loses 1 to 0 in the fourth, so it goes, while (0, 9, 9, 9) survives through its first objective.
TEST(Pareto_front, insert_rule_four_objectives) {
  run_insert_cases<4>({
      {"better in three, worse in one", {{1, 1, 1, 5}}, {2, 2, 2, 1}, true, {{1, 1, 1, 5}, {2, 2, 2, 1}}},
      {"dominated in the last objective", {{1, 1, 1, 0}}, {1, 1, 1, 1}, false, {{1, 1, 1, 0}}},
      {"refit flag decides", {{1, 2, 3, 1}, {0, 9, 9, 9}}, {1, 2, 3, 0}, true, {{0, 9, 9, 9}, {1, 2, 3, 0}}},
  });
}

TEST(Pareto_front, tie_keeps_the_member_that_came_first) {
  Front<2> f = front_of<2>({{4, 1}, {1, 4}});
  // These metrics equal those of the member with id 1, so the call is refused and id 7 must not
  // replace it.
  EXPECT_FALSE(f.insert(Tag{7}, 1.0, 4.0));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].object.id, 0);
  EXPECT_EQ(f[1].object.id, 1);
  // The object form takes error then complexity.
  EXPECT_TRUE(f.insert(Tag{8}, 0.5, 9.0));
  // (0.5, 9) is lower than both members in the first objective and higher in the second, so nobody
  // is removed and it lands at index 2.
  EXPECT_EQ(f[2].object.id, 8);
  EXPECT_TRUE(same_metrics(f[2].metrics, {0.5, 9.0}));
}

// Matching looks at metrics and not at ids: (2, 2) has id 3 in a and id 0 in b, yet they cancel.
// The inputs are unsorted on purpose, since the result must come out sorted.
TEST(Pareto_front, difference_is_a_sorted_multiset_difference) {
  const Front<2> a = front_of<2>({{3, 1}, {1, 3}, {nan, 0}, {2, 2}, {1, 3}});
  const Front<2> b = front_of<2>({{2, 2}, {1, 3}, {9, 9}});
  auto d = Front<2>::difference(a, b);
  // One (1, 3) of a is matched by b's, the other stays; NaN sorts last.
  expect_metrics<2>(d, {{1, 3}, {3, 1}, {nan, 0}}, "a - b");
  expect_metrics<2>(Front<2>::difference(a, a), {}, "a - a");
  expect_metrics<2>(Front<2>::difference(a, Front<2>{}), {{1, 3}, {1, 3}, {2, 2}, {3, 1}, {nan, 0}}, "a - empty");
  // Objects travel with their metrics.
  EXPECT_EQ(Front<2>::difference(b, a).at(0).object.id, 2);
}

// ---- Archive form ----

template <std::size_t N>
void expect_same_front(const Front<N>& got, const Front<N>& expected) {
  expect_metrics(got.front, metrics_of(expected.front), "loaded");
  // A size mismatch is reported above without ending the test, so the loop stops at the shorter
  // front.
  for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
    EXPECT_EQ(got[i].object.id, expected[i].object.id) << i;
}

TEST(Pareto_front_archive, round_trips_as_stored_with_non_finite_values) {
  // Dominated and duplicate members stay: a loaded front is taken as stored.
  const double inf = std::numeric_limits<double>::infinity();
  const Front<2> two = front_of<2>({{1, 1}, {2, 2}, {nan, -inf}, {2, 2}});
  const Front<4> four = front_of<4>({{1, 2, 3, 4}, {nan, inf, 0.1, -0.0}});
  for (int kind = 0; kind < 2; ++kind) {
    // Starts with five members, more than the four stored, so anything left over from before the
    // load would show.
    Front<2> loaded2 = front_of<2>({{9, 9}, {8, 8}, {7, 7}, {6, 6}, {5, 5}});
    Front<4> loaded4;
    if (kind == 0) {
      plx_test::from_xml(plx_test::to_xml(two, "front"), "front", loaded2);
      plx_test::from_xml(plx_test::to_xml(four, "front"), "front", loaded4);
    } else {
      plx_test::from_text(plx_test::to_text(two), loaded2);
      plx_test::from_text(plx_test::to_text(four), loaded4);
    }
    expect_same_front(loaded2, two);
    expect_same_front(loaded4, four);
  }
}

TEST(Pareto_front_archive, empty_front_layout) {
  const std::string xml = plx_test::to_xml(Front<2>{}, "f");
  // The archive's root is named f, so this finds the member vector's element and not the root; the
  // later searches then see only what follows it.
  const auto at = xml.find("<front");
  ASSERT_NE(at, std::string::npos) << xml;
  const std::string rest = xml.substr(at);
  EXPECT_NE(rest.find("<count>0</count>"), std::string::npos) << rest;
  EXPECT_NE(rest.find("<item_version>0</item_version>"), std::string::npos) << rest;
  EXPECT_EQ(rest.find("<item>"), std::string::npos) << rest;
  // An element with attributes has a space after its name, so both spellings are searched; neither
  // matches item_version.
  EXPECT_EQ(rest.find("<item "), std::string::npos) << rest;
  Front<2> loaded = front_of<2>({{1, 1}});
  plx_test::from_xml(xml, "f", loaded);
  EXPECT_TRUE(loaded.empty());
}

// A text archive of a 2-objective front: the header, the front's class record, the item
// vector's, count and item version, then per item its class record (first only), the object's
// class record (first only), the id, and "metrics" as count, item version and values.
std::string front_text(const std::string& count, const std::vector<std::string>& metric_lists) {
  // The header as this library version writes it.
  const std::string empty = plx_test::to_text(Front<2>{});
  // Keeps only the header of an empty front's text by cutting at the first run of four zeros, then
  // writes those class records back, followed by the given count and item version 0.
  std::string s = empty.substr(0, empty.find(" 0 0 0 0")) + " 0 0 0 0 " + count + " 0";
  bool first = true;
  int id = 0;
  for (const auto& m : metric_lists) {
    // Class records appear once, so the first item reads " 0 0 0 0 0 2 0 1 2" for metrics "2 0 1
    // 2", and a second one is just " 1 " and its list.
    s += first ? " 0 0 0 0 " : " ";
    s += std::to_string(id++) + " " + m;
    first = false;
  }
  return s + "\n";
}

TEST(Pareto_front_archive, metrics_of_another_length_are_padded_or_cut) {
  // Check the hand-written form against the writer first.
  ASSERT_EQ(plx_test::to_text(front_of<2>({{1, 2}})),
            front_text("1", {"2 0 1.00000000000000000e+00 2.00000000000000000e+00"}));
  Front<2> two;
  // Missing values become NaN and surplus ones are dropped. The surplus 3 must still be read from
  // the archive, or it would be taken for the id of the next item.
  plx_test::from_text(front_text("3", {"1 0 5", "3 0 1 2 3", "0 0"}), two);
  expect_metrics<2>(two.front, {{5, nan}, {1, 2}, {nan, nan}}, "two objectives");
  Front<4> four;
  plx_test::from_text(front_text("2", {"0 0", "5 0 1 2 3 4 5"}), four);
  expect_metrics<4>(four.front, {{nan, nan, nan, nan}, {1, 2, 3, 4}}, "four objectives");
}

// One text overstates the number of items, the other the length of a metrics list. Reading must
// run into the end of the input: an allocation failure is a different exception type and would
// fail the test.
TEST(Pareto_front_archive, huge_counts_fail_without_a_large_allocation) {
  for (const auto& text : {front_text("1000000000000", {"2 0 1 2", "2 0 3 4"}),
                           front_text("1", {"1000000000000 0 1 2"})}) {
    Front<2> f = front_of<2>({{7, 7}});
    EXPECT_THROW(plx_test::from_text(text, f), boost::archive::archive_exception) << text;
    // The caller's front is left as it was.
    expect_metrics<2>(f.front, {{7, 7}}, "after failure");
  }
}

TEST(Pareto_front_archive, text_is_independent_of_the_process_locale) {
  // The reference strings have to be made before the Comma_locale object exists, and the compared
  // ones while it is alive.
  const Front<2> f = front_of<2>({{1.5, 2.25}});
  const std::string plain_xml = plx_test::to_xml(f, "front");
  const std::string plain_text = plx_test::to_text(f);
  plx_test::Comma_locale comma;
  EXPECT_EQ(plx_test::to_xml(f, "front"), plain_xml);
  EXPECT_EQ(plx_test::to_text(f), plain_text);
  // Equality alone would also hold if both strings had the same wrong form, so the decimal point
  // is checked separately.
  EXPECT_NE(plain_xml.find("1.50000000000000000e+00"), std::string::npos) << plain_xml;
}

}  // namespace
