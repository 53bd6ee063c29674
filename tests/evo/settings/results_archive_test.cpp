// The context archive first: its class-version trait names math::Context inside namespace
// boost, where a later boost::math would hide it.
#include "math/expr/expr_archive.hpp"

#include "evo/settings/results.hpp"

#include "evo/settings/results_support.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace results_archive_test {

namespace pt = boost::posix_time;

const double inf = std::numeric_limits<double>::infinity();

// The directory macro has to be a string literal, because it is joined to "/" at compile time.
std::string fixture(const char* name) { return plx_test::read_file(std::string(PLX_TEST_DATA_DIR "/") + name); }

// The two identities every save draws, replaced by a fixed text.
std::string masked(const std::string& archive) {
  // Any hexadecimal text of the right shape is masked, whatever its version digits; uuids below is
  // stricter. The regex is static so that it is compiled once.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_replace(archive, uuid, "UUID");
}

std::vector<std::string> uuids(const std::string& archive) {
  // Accepts random (version 4) identities alone: the third group starts with 4 and the fourth with
  // 8, 9, a or b. Counting the matches therefore also checks the kind of identity written.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(archive.begin(), archive.end(), uuid); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

// Doubles compared with NaN equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void expect_same_entries(const evo::Progress_history& a, const evo::Progress_history& b) {
  // ASSERT leaves this helper and not the calling test. It guards the indexing below, which would
  // otherwise run past the shorter history.
  ASSERT_EQ(a.progress.size(), b.progress.size());
  for (std::size_t s = 0; s < a.progress.size(); ++s) {
    EXPECT_EQ(a.progress[s].label, b.progress[s].label);
    ASSERT_EQ(a.progress[s].points.size(), b.progress[s].points.size());
    for (std::size_t i = 0; i < a.progress[s].points.size(); ++i) {
      const auto& p = a.progress[s].points[i];
      const auto& q = b.progress[s].points[i];
      // Compared through same, since entries loaded from version 0 have NaN for both counts and
      // EXPECT_EQ would call them different.
      EXPECT_TRUE(same(p.best_fitness, q.best_fitness) && same(p.total_duration_in_seconds, q.total_duration_in_seconds) &&
                  same(p.total_generations, q.total_generations) && same(p.total_evaluations, q.total_evaluations))
          << s << " " << i;
    }
  }
}

void expect_same(const evo::Results& a, const evo::Results& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.log_text, b.log_text);
  expect_same_entries(a.progress, b.progress);
  EXPECT_EQ(a.statistics.duration, b.statistics.duration);
  EXPECT_EQ(a.statistics.cpu_cores, b.statistics.cpu_cores);
  EXPECT_EQ(a.statistics.generations, b.statistics.generations);
  EXPECT_EQ(a.statistics.evaluations, b.statistics.evaluations);
  // A rate may be NaN in both objects, for which EXPECT_EQ would fail.
  EXPECT_TRUE(same(a.statistics.generation_rate, b.statistics.generation_rate));
  EXPECT_TRUE(same(a.statistics.evaluations_rate, b.statistics.evaluations_rate));
  EXPECT_EQ(a.statistics.last_improved_evals, b.statistics.last_improved_evals);
  ASSERT_EQ(a.solutions.size(), b.solutions.size());
  for (std::size_t i = 0; i < a.solutions.size(); ++i) {
    EXPECT_EQ(a.solutions[i].metrics, b.solutions[i].metrics);
    EXPECT_EQ(a.solutions[i].object.age, b.solutions[i].object.age);
    // Each encoding is printed under its own object's context, so a context that was loaded
    // wrongly can show up here as a different formula.
    EXPECT_EQ(a.solutions[i].object.encoding.equation_strings(a.search_context),
              b.solutions[i].object.encoding.equation_strings(b.search_context));
  }
  EXPECT_EQ(a.resume_strings, b.resume_strings);
  EXPECT_EQ(a.has_search_context, b.has_search_context);
  // Compared by their archived text, so a field the archive leaves out is not checked here.
  EXPECT_EQ(plx_test::to_text(a.search_context), plx_test::to_text(b.search_context));
  EXPECT_EQ(plx_test::to_text(a.search_relation), plx_test::to_text(b.search_relation));
}

// Something in every member: two series (with a default entry and a break), statistics with
// rates, one front member with its resume record, and a stored context.
evo::Results full_results() {
  evo::Results r = plx_test::results_with_context();
  r.name = "run 1";
  r.log_text = "New solution: line\n";
  // A label starts a series and an empty one continues it: entries 0 to 2 belong to the first
  // series and entry 3 to the second.
  r.progress.add_entry({}, "y = *x");
  r.progress.add_entry({0.5, 1.25, 10, 100}, "");
  r.progress.add_entry(evo::Progress_series_entry::break_entry(), "");
  r.progress.add_entry({0.25, 2.5, 20, 200}, "y = x + ");
  // More than a day, with a different number in each part, so that hours cut at 24 or two parts
  // exchanged would be noticed.
  r.statistics.duration = pt::hours(26) + pt::minutes(3) + pt::seconds(4) + pt::microseconds(5);
  r.statistics.cpu_cores = 8;
  r.statistics.generations = 20;
  r.statistics.evaluations = 200;
  r.statistics.generation_rate = 0.1;
  r.statistics.evaluations_rate = -2.5;
  r.statistics.last_improved_evals = 150;
  r.solutions = plx_test::front_of({plx_test::item("x0 + 1.5", 0.25, 3, 42)});
  // Has to follow the assignment of the solutions, from which the resume records are made; here
  // that is one record with the formula "x0 + 1.5" and the age 42.
  r.save_resume_strings();
  return r;
}

TEST(Results_archive, an_empty_object_survives_and_every_save_has_new_identities) {
  const evo::Results r;
  const std::string first = plx_test::to_xml(r, "results");
  const std::string second = plx_test::to_xml(r, "results");
  const auto ids_first = uuids(first);
  const auto ids_second = uuids(second);
  ASSERT_EQ(ids_first.size(), 2u);
  ASSERT_EQ(ids_second.size(), 2u);
  // Both identities are drawn anew: they differ from each other within a save, and from those of
  // the next save.
  EXPECT_NE(ids_first[0], ids_first[1]);
  EXPECT_NE(ids_first[0], ids_second[0]);
  EXPECT_NE(ids_first[1], ids_second[1]);
  // Apart from the identities two saves are equal, which is what lets the golden comparisons work
  // on masked text.
  EXPECT_EQ(masked(first), masked(second));
  EXPECT_NE(first.find("<uuid>" + ids_first[0] + "</uuid>"), std::string::npos);
  EXPECT_NE(first.find("<parent_uuid>" + ids_first[1] + "</parent_uuid>"), std::string::npos);

  evo::Results from_xml("other");
  // The target starts with a name and a flag that differ from the saved object's, so a load that
  // skipped either would be caught by expect_same.
  from_xml.has_search_context = true;
  plx_test::from_xml(first, "results", from_xml);
  expect_same(from_xml, r);
  evo::Results from_text;
  plx_test::from_text(plx_test::to_text(r), from_text);
  expect_same(from_text, r);
  EXPECT_EQ(uuids(plx_test::to_text(r)).size(), 2u);
}

TEST(Results_archive, golden_v3_and_round_trips_of_every_member) {
  const evo::Results r = full_results();
  const std::string xml = plx_test::to_xml(r, "results");
  const std::string text = plx_test::to_text(r);
  // A round trip alone would pass if save and load changed together; the stored file also catches
  // a change of the format.
  EXPECT_EQ(masked(xml), fixture("results_v3.xml"));
  EXPECT_EQ(masked(text), fixture("results_v3.txt"));
  {
    plx_test::Comma_locale comma;
    // Saved again while the comma locale is in force: the numbers must not follow it, or a file
    // would depend on the machine that wrote it.
    EXPECT_EQ(masked(plx_test::to_xml(r, "results")), masked(xml));
  }
  evo::Results a, b;
  plx_test::from_xml(xml, "results", a);
  plx_test::from_text(text, b);
  expect_same(a, r);
  expect_same(b, r);
  EXPECT_TRUE(a.progress.get_entry(2).is_break());
  // The entry added as {} starts with an infinite fitness, so this also shows that infinity
  // survives the archive.
  EXPECT_EQ(a.progress.get_entry(0).best_fitness, inf);
}

TEST(Results_archive, a_special_duration_keeps_its_text_form) {
  evo::Results r;
  // An infinite duration has no hours, minutes or seconds to write, so a flag and a text stand in
  // for them.
  r.statistics.duration = pt::time_duration(pt::pos_infin);
  const std::string xml = plx_test::to_xml(r, "results");
  EXPECT_NE(xml.find("<is_special>1</is_special>"), std::string::npos);
  EXPECT_NE(xml.find("<sv_time_duration>+infinity</sv_time_duration>"), std::string::npos);
  evo::Results a, b;
  plx_test::from_xml(xml, "results", a);
  plx_test::from_text(plx_test::to_text(r), b);
  EXPECT_TRUE(a.statistics.duration.is_pos_infinity());
  EXPECT_TRUE(b.statistics.duration.is_pos_infinity());
}

// The resume records are written in the library's own vector and pair forms.
TEST(Results_archive, resume_records_in_the_library_form) {
  evo::Results r;
  // The second record is the edge case: no formulas at all and a negative age.
  r.resume_strings = {{{"x0 + 1", "x1"}, 4}, {{}, -1}};
  const std::string ours = plx_test::to_xml(r, "results");
  std::ostringstream library_stream;
  // The stream needs the locale before the archive is built on it, and the archive needs the same
  // flags as ours, or the two texts would differ for reasons other than the records.
  hv::imbue_archive_locale(library_stream);
  {
    // The inner block matters: the XML archive writes its closing tags in its destructor, so the
    // stream is complete only after it.
    boost::archive::xml_oarchive library(library_stream, hv::archive_flags);
    library << boost::serialization::make_nvp("resume_strings", r.resume_strings);
  }
  const std::string library = library_stream.str();
  const auto body = [](const std::string& s) {
    // The opening tag is searched without its ">" because attributes may follow the name. If the
    // tag were absent, substr would throw rather than compare two empty texts.
    const std::size_t from = s.find("<resume_strings");
    return s.substr(from, s.find("</resume_strings>") - from);
  };
  // Class ids and the indentation differ (ours sits one element deeper, after other types);
  // the rest is the same.
  const auto plain = [](const std::string& s) {
    return std::regex_replace(std::regex_replace(s, std::regex(" class_id=\"[0-9]+\""), ""), std::regex("\t"), "");
  };
  EXPECT_EQ(plain(body(ours)), plain(body(library)));
}

TEST(Results_archive, older_versions) {
  // Version 2: no context fields. Loaded over an object that had them, the load gives what
  // a new object has.
  evo::Results v2 = plx_test::results_with_context();
  plx_test::from_xml(fixture("results_v2.xml"), "results", v2);
  EXPECT_EQ(v2.name, "two");
  EXPECT_FALSE(v2.has_search_context);
  // The object held a context before the load, so these defaults show that the missing fields are
  // reset and not left as they were.
  EXPECT_EQ(v2.search_context.num_functions, 0);
  EXPECT_EQ(v2.search_relation.op.id, math::op::CONSTANT);
  EXPECT_EQ(v2.search_relation.op.real, 0.0);
  EXPECT_EQ(v2.progress.size(), 4);
  // The formula and the age are those of full_results, as are the four history entries.
  EXPECT_EQ(v2.resume_strings, (std::vector<evo::Resume_record>{{{"x0 + 1.5"}, 42}}));
  EXPECT_EQ(v2.statistics.evaluations, 200);

  // Version 1: the history is a bare vector of series.
  evo::Results v1;
  plx_test::from_xml(fixture("results_v1.xml"), "results", v1);
  EXPECT_EQ(v1.progress.size(), 4);
  // Entries are numbered across the series, so index 3 is the first entry of the second one.
  EXPECT_EQ(v1.progress.get_entry_label(3), "y = x + ");
  EXPECT_EQ(v1.progress.get_entry(3).total_generations, 20);
  EXPECT_TRUE(v1.progress.get_entry(2).is_break());
  EXPECT_EQ(v1.resume_strings, (std::vector<evo::Resume_record>{{{"x0 + 1.5"}, 42}}));
  EXPECT_FALSE(v1.has_search_context);

  // Version 0: records without ages, and series of version 0 inside.
  evo::Results v0;
  plx_test::from_xml(fixture("results_v0.xml"), "results", v0);
  // A record without a stored age gets 0, and one record may hold several formulas.
  EXPECT_EQ(v0.resume_strings, (std::vector<evo::Resume_record>{{{"x0 + 1.5", "x1"}, 0}, {{"x0"}, 0}}));
  EXPECT_FALSE(v0.has_search_context);
  ASSERT_EQ(v0.progress.size(), 3);
  const auto& point = v0.progress.get_entry(1);
  EXPECT_EQ(point.best_fitness, 0.5);
  EXPECT_EQ(point.total_duration_in_seconds, 1.25);
  // NaN marks a count that was never stored, which keeps it apart from a true 0.
  EXPECT_TRUE(std::isnan(point.total_generations));
  EXPECT_TRUE(std::isnan(point.total_evaluations));
  EXPECT_EQ(v0.statistics.duration, pt::seconds(90));
  ASSERT_EQ(v0.solutions.size(), 1u);
  EXPECT_EQ(v0.solutions[0].metrics[1], 3);
}

TEST(Results_archive, a_version_0_series_has_no_counts_and_is_skipped_by_percent_converged) {
  evo::Progress_series s;
  plx_test::from_xml(fixture("progress_series_v0.xml"), "series", s);
  EXPECT_EQ(s.label, "y = *x");
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.points[2].best_fitness, 0.25);
  EXPECT_EQ(s.points[2].total_duration_in_seconds, 3);
  evo::Results r;
  r.progress.add_entry({1, 1, 0, 0}, "a");
  for (const auto& p : s.points) {
    EXPECT_TRUE(std::isnan(p.total_generations) && std::isnan(p.total_evaluations));
    // These points lie between generation 0 and generation 25000. NaN taken into the arithmetic
    // would make the percentage NaN, so the expected 50 shows that they are passed over.
    r.progress.add_entry(p, "");
  }
  r.progress.add_entry({1, 5, 25000, 0}, "");
  EXPECT_DOUBLE_EQ(r.percent_converged(), 50);
}

TEST(Results_archive, a_duration_out_of_range_is_an_archive_error) {
  const std::string xml = fixture("results_v3.xml");
  const auto with_hours = [&](const std::string& hours) {
    std::string damaged = xml;
    const std::string tag = "<time_duration_hours>26</time_duration_hours>";
    // Relies on the stored file holding 26 hours, the duration of full_results; without that tag,
    // find gives npos and replace throws.
    damaged.replace(damaged.find(tag), tag.size(), "<time_duration_hours>" + hours + "</time_duration_hours>");
    return damaged;
  };
  evo::Results r;
  // An empty error text means the load succeeded. In microseconds this many hours is about 7.2e18,
  // still below the 64-bit limit of about 9.2e18.
  EXPECT_EQ(plx_test::xml_load_error(with_hours("1999999999"), "results", r), "");
  EXPECT_EQ(r.statistics.duration.hours(), 1999999999);
  EXPECT_EQ(plx_test::xml_load_error(with_hours("-26"), "results", r), "");
  EXPECT_TRUE(r.statistics.duration.is_negative());
  // The count of hours itself fits in 64 bits, but not once it is turned into microseconds; the
  // message names all four parts as read.
  EXPECT_EQ(plx_test::xml_load_error(with_hours("9000000000000000000"), "results", r),
            "statistics duration out of range: 9000000000000000000h 3m 4s 5us");
  std::string minutes = xml;
  // 25 is the length of the text searched for. 60 minutes are refused and not carried over into an
  // hour.
  minutes.replace(minutes.find("<time_duration_minutes>3<"), 25, "<time_duration_minutes>60<");
  EXPECT_NE(plx_test::xml_load_error(minutes, "results", r), "");
}

TEST(Results_archive, damaged_input_is_an_archive_error_and_leaves_the_object) {
  const evo::Results r = full_results();
  std::string xml = plx_test::to_xml(r, "results");
  // A count far beyond the items present allocates nothing and fails.
  const std::size_t at = xml.find("<count>", xml.find("<resume_strings"));
  // Replaces the opening tag and the number but keeps the closing tag, so the XML stays well
  // formed and only the count is wrong.
  xml.replace(at, xml.find("</count>", at) - at, "<count>4000000000");
  evo::Results target("kept");
  EXPECT_NE(plx_test::xml_load_error(xml, "results", target), "");
  // The source is named "run 1", so a load that had copied the name before failing would show
  // here.
  EXPECT_EQ(target.name, "kept");
  std::string text = plx_test::to_text(r);
  // Half of the text cuts the archive off in the middle. The same target is used again, so two
  // failed loads in a row must leave its name alone.
  text.resize(text.size() / 2);
  EXPECT_THROW(plx_test::from_text(text, target), hv::archive_error);
  EXPECT_EQ(target.name, "kept");
}

}  // namespace results_archive_test
