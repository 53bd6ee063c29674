/*
 * Checks hv::parse_time in three ways: against a table of texts with known results, against a
 * second parser built on sscanf that runs over tens of thousands of generated texts, and with date
 * sources that fail or are left out. A text holding only a time of day needs a current date, so
 * the table and the comparison pass in a fixed one and stay independent of the clock. Unreadable
 * texts are expected to give not_a_date_time, not an exception.
 */
#include "utility/sheet/time_value.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <stdexcept>
#include <vector>
#include <string>

namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

const gr::date today_fixed(2026, 12, 17);
const hv::Local_date_source today = [] { return today_fixed; };

pt::ptime on(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return pt::ptime(gr::date(y, mo, d), pt::hours(h) + pt::minutes(mi) + pt::seconds(s));
}
pt::ptime today_at(int h, int mi, int s = 0) {
  return pt::ptime(today_fixed, pt::hours(h) + pt::minutes(mi) + pt::seconds(s));
}
// EXPECT_EQ on failed parses relies on not_a_date_time comparing equal to itself.
const pt::ptime none(pt::not_a_date_time);

TEST(ParseTime, ReadsTheFormsInTheirOrder) {
  struct Case {
    std::string text;
    pt::ptime expected;
  };
  const Case cases[] = {
      {"1/2/2003 4:05:06", on(2003, 1, 2, 4, 5, 6)},
      {"1/2/2003 4:05", on(2003, 1, 2, 4, 5)},
      {"1/2/2003", on(2003, 1, 2)},
      // A failing longer form falls back to a shorter one, which ignores the rest.
      {"1/2/2003 25:00", on(2003, 1, 2)},
      {"1/2/2003 4:05:75", on(2003, 1, 2, 4, 5)},
      {"12/31/2003 23:59:59", on(2003, 12, 31, 23, 59, 59)},
      // Blanks: any run of white space between date and time, and before a field.
      {"1/2/2003\t \t4:05", on(2003, 1, 2, 4, 5)},
      {"1/2/20034:05", none},
      {"1/ 2/ 2003", on(2003, 1, 2)},
      {"1 /2/2003", none},
      {"1/+2/2003", on(2003, 1, 2)},
      {"+1/2/2003", none},
      // Calendar limits and two-digit years.
      {"2/30/2003", none},
      {"2/29/2004", on(2004, 2, 29)},
      {"1/1/1399", none},
      {"1/1/1400", on(1400, 1, 1)},
      {"1/1/99", on(1999, 1, 1)},
      {"1/2/03", on(1903, 1, 2)},
      {"1/1/0", on(1900, 1, 1)},
      {"1/1/100", none},
      {"1/1/10001", none},
      {"-1/2/2003", none},
      {"1/-2/2003", none},
      // Month first only; a date needs '/' or ':'.
      {"13/1/2000", none},
      {"2000-01-02", none},
      // Time of day alone falls on the current date.
      {"12:30pm", today_at(12, 30)},
      {"4:05:06", today_at(4, 5, 6)},
      {"45:30", today_at(0, 45, 30)},
      {"23:59", today_at(23, 59)},
      {"12:75", none},
      {"60:00", none},
      // Rejected before any scan.
      {"", none},
      {" 1/2/2003", none},
      {"a1/2/2003", none},
      {"12345", none},
      // Fields beyond int range are no fields.
      {"1/2/99999999999", none},
      {"99999999999:30", none},
      {"1/2/2147483647", none},
      {"1:2147483648", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hv::parse_time(c.text, today), c.expected) << '"' << c.text << '"';
  }
}

// The cascade written with the C scanner itself, for texts whose fields all fit an int.
pt::ptime reference_parse(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9' || text.find_first_of("/:") == std::string::npos)
    return none;
  // Leftovers from a failed scan do no harm: a form uses its fields only after sscanf has reported
  // that it filled them all.
  int mo = 1, d = 1, y = 2000, h = 0, mi = 0, s = 0;
  const auto u = [](int v) { return static_cast<unsigned>(v); };
  // The unsigned cast folds two bounds into one test: for month 0, 0 - 1 wraps to the largest
  // unsigned value and fails < 12, and a year of -3 becomes far larger than 10000.
  const auto date_ok = [&] { return u(mo) - 1 < 12 && u(d) - 1 < 31 && u(y) <= 10000; };
  const auto make = [&](int hh, int mm, int ss) -> pt::ptime {
    try {
      // Years below 100 count from 1900, so 3 becomes 1903. Year 100 stays as it is, and gr::date
      // throws for it as it does for February 30; both end as none.
      return pt::ptime(gr::date(y < 100 ? y + 1900 : y, mo, d),
                       pt::hours(hh) + pt::minutes(mm) + pt::seconds(ss));
    } catch (const std::exception&) {
      return none;
    }
  };
  const char* t = text.c_str();
  if (std::sscanf(t, "%d/%d/%d %d:%d:%d", &mo, &d, &y, &h, &mi, &s) == 6 && date_ok() &&
      u(h) < 24 && u(mi) < 60 && u(s) < 60)
    return make(h, mi, s);
  // A blank in the format matches any run of white space, even an empty one. For "1/2/20034:05"
  // the year field takes 20034, the scan stops at ':' with three fields, and the year limit then
  // rejects the plain date form too.
  if (std::sscanf(t, "%d/%d/%d %d:%d", &mo, &d, &y, &h, &mi) == 5 && date_ok() && u(h) < 24 &&
      u(mi) < 60)
    return make(h, mi, 0);
  if (std::sscanf(t, "%d/%d/%d", &mo, &d, &y) == 3 && date_ok()) return make(0, 0, 0);
  if (std::sscanf(t, "%d:%d:%d", &h, &mi, &s) == 3 && u(h) < 24 && u(mi) < 60 && u(s) < 60)
    return today_at(h, mi, s);
  if (std::sscanf(t, "%d:%d", &h, &mi) == 2 && u(h) < 24 && u(mi) < 60) return today_at(h, mi);
  // Two-number texts get here when they make no valid hour and minute. 45:30 becomes 0:45:30,
  // while 12:75 fails again because of the 75 seconds.
  if (std::sscanf(t, "%d:%d", &mi, &s) == 2 && u(mi) < 60 && u(s) < 60) return today_at(0, mi, s);
  return none;
}

TEST(ParseTime, AgreesWithTheCScannerOnTextsThatFitAnInt) {
  // Every text built from these pieces, up to four pieces long.
  const std::vector<std::string> pieces = {"1", "12", "2003", "99", "0", "31", "/", ":", " ",
                                           "\t", "-", "+", "x", "pm", "-3", "007"};
  std::vector<std::string> texts = {""};
  for (int length = 0; length < 4; ++length) {
    // The count is taken before the loops below append, so each round extends just the texts that
    // existed at its start. The list grows 17-fold a round, from 1 to 83521, with shorter texts
    // repeated.
    const std::size_t n = texts.size();
    for (std::size_t i = 0; i < n; ++i)
      for (const std::string& p : pieces) texts.push_back(texts[i] + p);
  }
  // Whole dates with every separator choice.
  for (const char* a : {"/", ":", " "})
    for (const char* b : {"/", ":", " "})
      for (const char* c : {" ", "  ", "", "/", ":"})
        for (const char* e : {":", "/"})
          texts.push_back(std::string("2") + a + "28" + b + "2004" + c + "13" + e + "05:59");
  for (const std::string& text : texts) {
    EXPECT_EQ(hv::parse_time(text, today), reference_parse(text)) << '"' << text << '"';
  }
}

TEST(ParseTime, AsksForTheDateOnlyForATimeAloneAndSurvivesAFailingSource) {
  int asked = 0;
  const hv::Local_date_source failing = [&]() -> gr::date {
    ++asked;
    throw std::runtime_error("no local time");
  };
  EXPECT_EQ(hv::parse_time("1/2/2003 4:05", failing), on(2003, 1, 2, 4, 5));
  EXPECT_EQ(asked, 0);
  // The source's exception is swallowed and the text counts as unreadable; the parser doesn't ask
  // again for the minute:second form, which 4:05 would fit too.
  EXPECT_EQ(hv::parse_time("4:05", failing), none);
  EXPECT_EQ(asked, 1);
}

TEST(ParseTime, DefaultDateIsTheLocalDate) {
  // The day is read on both sides of the call, so a midnight passing in between doesn't fail the
  // test.
  const gr::date before = gr::day_clock::local_day();
  const pt::ptime t = hv::parse_time("10:20:30");
  const gr::date after = gr::day_clock::local_day();
  ASSERT_FALSE(t.is_not_a_date_time());
  EXPECT_TRUE(t.date() == before || t.date() == after);
  EXPECT_EQ(t.time_of_day(), pt::hours(10) + pt::minutes(20) + pt::seconds(30));
}

}  // namespace
