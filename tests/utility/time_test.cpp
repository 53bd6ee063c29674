/*
 * Checks the time helpers against fixed points in time: differences in milliseconds, the text
 * forms, parsing, and comparison of times given as text. Most expected values are exact, built
 * with at() from calendar fields. Only the tests that read the real clock use bounds, since their
 * results change from run to run. Writing and parsing are also joined in a round trip, so a change
 * to one text form has to keep the other side working.
 */
#include "utility/time.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

pt::ptime at(int y, int mo, int d, int h, int mi, int s, int us) {
  return pt::ptime(greg::date(y, mo, d), pt::hours(h) + pt::minutes(mi) + pt::seconds(s) +
                                             pt::microseconds(us));
}

TEST(Time, milliseconds_between_drops_the_fraction_towards_zero) {
  const pt::ptime a = at(2026, 12, 14, 23, 20, 5, 2999);
  const pt::ptime b = at(2026, 12, 14, 23, 20, 5, 0);
  EXPECT_EQ(hv::milliseconds_between(a, b), 2);
  EXPECT_EQ(hv::milliseconds_between(b, a), -2);
  // -1.5 ms becomes -1, where rounding down would give -2.
  EXPECT_EQ(hv::milliseconds_between(b - pt::microseconds(1500), b), -1);
  EXPECT_EQ(hv::milliseconds_between(at(2026, 12, 15, 0, 0, 0, 0), at(2026, 12, 14, 0, 0, 0, 0)),
            86400000);
}

TEST(Time, now_is_utc_and_sleep_waits) {
  const pt::ptime before = hv::utc_now();
  hv::sleep_milliseconds(20);
  const std::int64_t waited = hv::milliseconds_since(before);
  EXPECT_GE(waited, 19);  // the wall clock may be a tick coarser than the sleep
  const pt::ptime reference = pt::second_clock::universal_time();
  // The reference clock has whole seconds only, so the two may differ by up to a second. The
  // one-minute bound allows for that and still catches a local time returned in place of UTC.
  EXPECT_LT(std::abs(hv::milliseconds_between(hv::utc_now(), reference)), 60000);
  EXPECT_TRUE(hv::is_time_string(hv::now_time_string()));
}

TEST(Time, text_forms) {
  const pt::ptime t = at(2026, 12, 14, 23, 20, 5, 987654);
  EXPECT_EQ(hv::to_time_string(t), "2026-Dec-14 23:20:05.987654");
  // The fraction is left out when it is zero and otherwise has six digits, zeros in front
  // included.
  EXPECT_EQ(hv::to_time_string(at(2026, 12, 14, 23, 20, 5, 0)), "2026-Dec-14 23:20:05");
  EXPECT_EQ(hv::to_time_string(at(2026, 1, 2, 3, 4, 5, 6)), "2026-Jan-02 03:04:05.000006");
  EXPECT_EQ(hv::to_time_string(pt::ptime(pt::not_a_date_time)), "not-a-date-time");
  EXPECT_EQ(hv::to_time_string(pt::ptime(pt::neg_infin)), "-infinity");
  EXPECT_EQ(hv::to_time_string(pt::ptime(pt::pos_infin)), "+infinity");
  // The ISO form always shows .000 here: the fraction is dropped and not rounded, so even .999999
  // leaves the second at 05 in the next check.
  EXPECT_EQ(hv::to_iso_time_string(t), "2026-12-14T23:20:05.000Z");
  EXPECT_EQ(hv::to_iso_time_string(at(2026, 1, 2, 3, 4, 5, 999999)), "2026-01-02T03:04:05.000Z");
}

TEST(Time, parse_accepts_the_date_separators_and_month_names) {
  const pt::ptime expected = at(2026, 12, 14, 23, 20, 5, 500000);
  for (const char* text : {"2026-12-14 23:20:05.5", "2026/12/14 23:20:05.500000", "2026.Dec.14 23:20:05.5",
                           "2026,12,14 23:20:05.5", "2026-Dec-14 23:20:05.500000"}) {
    EXPECT_EQ(hv::parse_time_string(text), expected) << text;
    EXPECT_TRUE(hv::is_time_string(text)) << text;
  }
  const pt::ptime t = at(2026, 12, 14, 23, 20, 5, 987654);
  // The round trip loses nothing, down to the last microsecond.
  EXPECT_EQ(hv::parse_time_string(hv::to_time_string(t)), t);
}

TEST(Time, malformed_texts_are_rejected) {
  // A date needs a time of day, and the T of the ISO form is refused, as is trailing text. The
  // last entry is a text that to_time_string itself can write, but it does not count as a time.
  for (const char* text : {"", "x", "2026-12-14", "2026-13-14 23:20:05", "2026-12-14T23:20:05",
                           "2026-12-14 23:20:05 junk", "not-a-date-time"}) {
    EXPECT_FALSE(hv::is_time_string(text)) << text;
    EXPECT_ANY_THROW(hv::parse_time_string(text)) << text;
  }
  // A malformed text raises an exception here too, so it never gets a place in the order.
  EXPECT_ANY_THROW(hv::compare_time_strings("", "2026-12-14 23:20:05"));
}

TEST(Time, comparisons_and_differences_of_texts) {
  const std::string a = "2026-12-14 23:20:05.000001";
  const std::string b = "2026-12-14 23:20:05.000002";
  EXPECT_EQ(hv::compare_time_strings(a, a), 0);
  EXPECT_EQ(hv::compare_time_strings(a, b), -1);
  EXPECT_EQ(hv::compare_time_strings(b, a), 1);
  EXPECT_EQ(hv::milliseconds_between_strings("2026-12-14 23:20:07.5", "2026-12-14 23:20:05"), 2500);
  // The first argument is the later time for a positive result; with the earlier one first, as in
  // the next check, the text starts with a minus.
  EXPECT_EQ(hv::duration_string("2026-12-14 23:20:07.5", "2026-12-14 23:20:05"), "00:00:02.500000");
  EXPECT_EQ(hv::duration_string("2026-12-14 22:00:00", "2026-12-14 23:02:03"), "-01:02:03");
  // Hours do not roll over into days: 6 days and 3 hours are 6 * 24 + 3 = 147 hours.
  EXPECT_EQ(hv::duration_string("2026-12-20 03:00:00", "2026-12-14 00:00:00"), "147:00:00");
  EXPECT_GT(hv::milliseconds_since_string("2000-01-01 00:00:00"), 0);
}

}  // namespace
