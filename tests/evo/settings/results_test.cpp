/*
 * Feeds evo::Results pairs of snapshots stamped from scripted clocks and checks what update leaves
 * behind: the statistics, the sorted front, the progress points, the resume records and the log
 * lines. Later tests start from such a filled object, or from a front built by hand, and check the
 * preparation of a new run, the resuming of saved solutions and the summaries computed from the
 * front. Update works on the difference between two snapshots and adds it to totals kept in the
 * object, so the order of calls on one object matters to the expected numbers. The last test
 * shares one object's log text between a writing thread and a thread that saves and clears it.
 */
#include "evo/settings/results.hpp"

#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_support.hpp"
#include "math/data/data_set_view.hpp"
#include "utility/append_stream.hpp"
#include "utility/archive_io.hpp"
#include "utility/log.hpp"
#include "utility/log_config.hpp"
#include "utility/resource_usage.hpp"
#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace results_test {

namespace pt = boost::posix_time;
using plx_test::item;
using plx_test::snapshot;
using Item = evo::Training_front::Item;

// NaN compares unequal to itself, so an expected list containing it could not pass EXPECT_EQ; the
// tests use std::isnan or look at the result derived from it.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Takes the first of the two objectives in front order, so comparing the list checks the sort as
// well as the membership.
std::vector<double> errors_of(const evo::Training_front& f) {
  std::vector<double> e;
  for (const Item& x : f.front) e.push_back(x.metrics[0]);
  return e;
}

// Same order as errors_of, so the two lists can be read side by side, member by member.
std::vector<std::int64_t> ages_of(const evo::Training_front& f) {
  std::vector<std::int64_t> a;
  for (const Item& x : f.front) a.push_back(x.object.age);
  return a;
}

// A front of default solutions with the given objectives and ages, in this order.
evo::Training_front plain_front(const std::vector<std::pair<double, double>>& objectives,
                                const std::vector<std::int64_t>& ages = {}) {
  evo::Training_front f;
  for (std::size_t i = 0; i < objectives.size(); ++i) {
    evo::Individual<evo::Solution> x;
    // A missing age counts as 0, so a caller that does not care about ages may leave the list out.
    x.age = i < ages.size() ? ages[i] : 0;
    // The error goes into the metrics only; the individual's own fitness is not set here, unlike
    // in item().
    f.front.emplace_back(x, std::array<double, 2>{objectives[i].first, objectives[i].second});
  }
  return f;
}

// Takes the context and relation from the results, so the text shows the user's names: f(x0) = x0
// reads "y = x".
std::string display(const Item& x, const evo::Results& r, const char* format) {
  return x.object.encoding.display_text_with(r.search_context, r.search_relation, true, true, format);
}

TEST(Results, a_new_object_is_empty_with_a_zero_constant_relation_and_counts_itself) {
  // Other live objects may already be counted, so the checks compare with this starting value and
  // not with zero.
  const std::uint64_t before = plx_test::resource_count(hv::RESOURCE_RESULTS_OBJECTS);
  {
    evo::Results r;
    EXPECT_EQ(plx_test::resource_count(hv::RESOURCE_RESULTS_OBJECTS), before + 1);
    // A copy counts as an object of its own. Both leave at the end of this block, which is what
    // the last check relies on.
    const evo::Results copy = r;
    EXPECT_EQ(plx_test::resource_count(hv::RESOURCE_RESULTS_OBJECTS), before + 2);
    EXPECT_EQ(r.name, "");
    EXPECT_FALSE(r.has_search_context);
    EXPECT_EQ(r.search_relation.op.id, math::op::CONSTANT);
    EXPECT_EQ(r.search_relation.op.real, 0.0);
    EXPECT_TRUE(r.search_relation.args.empty());
    EXPECT_EQ(r.search_context.op_complexities.size(), 83u);
    EXPECT_EQ(r.statistics.duration, pt::time_duration(0, 0, 0));
    EXPECT_TRUE(r.solutions.empty());
  }
  EXPECT_EQ(plx_test::resource_count(hv::RESOURCE_RESULTS_OBJECTS), before);
}

// ---- update: one scripted sequence of polls ----

struct Poll {
  const char* what;
  // Milliseconds after the test epoch and running counts of the search; update works with the
  // differences between the previous and the current values.
  std::int64_t previous_ms, previous_evals, previous_gens;
  std::int64_t current_ms, current_evals, current_gens;
  std::vector<Item> received;
  bool running;
  // Expected afterwards.
  bool changed;
  // Totals since the results began, while the two rates below describe the latest accepted step
  // alone.
  std::int64_t duration_us, generations, evaluations;
  double generation_rate, evaluations_rate;
  std::vector<double> errors;
  std::vector<std::int64_t> ages;
  int log_lines;
};

// One object lives through all polls, so each row's expectations build on the rows before it. In
// the second row 500 ms bring 200 evaluations and 10 generations: the rates are 400 and 20 per
// second, the duration grows to 500000 us, and the ages 2 and 7 become 12 and 17. The first row
// adds no duration because its previous snapshot has no evaluations. Inserting or reordering a row
// changes the numbers of those after it.
TEST(Results_update, a_scripted_sequence_of_polls) {
  evo::Results r = plx_test::results_with_context();
  const std::vector<Poll> polls = {
      {"two mutually non-dominated items on an empty front, from a snapshot without evaluations",
       0, 0, 0, 1000, 100, 10, {item("x0 + 1", 0.5, 3, 7), item("x0*3", 0.2, 5, 2)}, true,
       true, 0, 10, 100, 10, 100, {0.2, 0.5}, {2, 7}, 2},
      {"an item equal to a member in both objectives",
       1000, 100, 10, 1500, 300, 20, {item("x0*x0", 0.5, 3)}, true,
       false, 500000, 20, 300, 20, 400, {0.2, 0.5}, {12, 17}, 0},
      {"equal stamps are refused", 1500, 300, 20, 1500, 400, 30, {item("x0", 0.01, 1)}, true,
       false, 500000, 20, 300, 20, 400, {0.2, 0.5}, {12, 17}, 0},
      {"an earlier current stamp is refused", 1500, 300, 20, 1400, 400, 30, {item("x0", 0.01, 1)}, true,
       false, 500000, 20, 300, 20, 400, {0.2, 0.5}, {12, 17}, 0},
      {"evaluations that went down: the total stays, the rate is negative",
       1500, 300, 20, 2500, 250, 30, {}, true,
       false, 1500000, 30, 300, 10, -50, {0.2, 0.5}, {22, 27}, 0},
      {"not running: rates 0, ages stay, the merge happens; a dominated member goes",
       2500, 250, 30, 3000, 260, 35, {item("x0*x0*2", 0.1, 5)}, false,
       true, 2000000, 35, 310, 0, 0, {0.1, 0.5}, {0, 27}, 1},
  };
  for (const Poll& p : polls) {
    std::ostringstream log;
    const evo::Search_progress previous = snapshot(p.previous_ms, p.previous_evals, p.previous_gens);
    const evo::Search_progress current = snapshot(p.current_ms, p.current_evals, p.current_gens, p.received);
    // Both are taken before the update, since it changes the object in place and the checks below
    // need the earlier state.
    const int entries_before = r.progress.size();
    const std::vector<evo::Resume_record> records_before = r.resume_strings;
    // The test decides acceptance from the stamps themselves: a step of zero or less must leave
    // totals, front and history as they were.
    const bool accepted = current.elapsed_since(previous).ticks() > 0;
    EXPECT_EQ(r.update(log, p.running, previous, current), p.changed) << p.what;
    EXPECT_EQ(r.statistics.duration.total_microseconds(), p.duration_us) << p.what;
    EXPECT_EQ(r.statistics.generations, p.generations) << p.what;
    EXPECT_EQ(r.statistics.evaluations, p.evaluations) << p.what;
    EXPECT_EQ(r.statistics.generation_rate, p.generation_rate) << p.what;
    EXPECT_EQ(r.statistics.evaluations_rate, p.evaluations_rate) << p.what;
    EXPECT_EQ(r.statistics.cpu_cores, 4) << p.what;
    EXPECT_EQ(errors_of(r.solutions), p.errors) << p.what;
    EXPECT_EQ(ages_of(r.solutions), p.ages) << p.what;
    const std::string text = log.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), p.log_lines) << p.what << "\n" << text;
    // Every accepted update leaves a progress point (a flat stretch may overwrite one).
    if (accepted) {
      // The lower bound of 1 covers the first poll, where the history is still empty and a point
      // has to appear.
      EXPECT_GE(r.progress.size(), std::max(entries_before, 1)) << p.what;
    } else {
      EXPECT_EQ(r.progress.size(), entries_before) << p.what;
    }
    // The resume records follow the front after every change, and only then (the ages they
    // hold are those of the change).
    ASSERT_EQ(r.resume_strings.size(), r.solutions.size()) << p.what;
    // An unchanged front can still age: after the second poll the members are 12 and 17
    // generations old, while the records keep 7 and 2.
    if (!p.changed) {
      EXPECT_EQ(r.resume_strings, records_before) << p.what;
    }
  }
  // The records are rebuilt before the sort, in the order the merge left.
  EXPECT_EQ(r.resume_strings[0].first, r.solutions[1].object.encoding.equation_strings(r.search_context));
  // The survivor with error 0.5 came in with age 7 and gained 10 in each of the two accepted
  // running polls that followed. The 5 generations of the last poll do not count because the
  // search was not running. The new member follows it with age 0.
  EXPECT_EQ(r.resume_strings[0].second, 27);
  EXPECT_EQ(r.resume_strings[1].first, r.solutions[0].object.encoding.equation_strings(r.search_context));
  EXPECT_EQ(r.resume_strings[1].second, 0);
}

TEST(Results_update, the_new_solution_line) {
  evo::Results r = plx_test::results_with_context();
  std::ostringstream log;
  const Item x = item("x0*1.23456 + 2", 0.5, 3);
  ASSERT_TRUE(r.update(log, true, snapshot(0, 1, 1), snapshot(500, 2, 2, {x})));
  // The fit and its padding fill 11 columns, "0.5" with eight blanks here and "0.123" with six
  // below, and the size fills 5, so successive lines stay aligned.
  EXPECT_EQ(log.str(), "New solution: Fit: 0.5        Size: 3    Solution: " + display(x, r, "%.4g") + "\n");
  // The format's four significant digits turn 1.23456 into 1.235.
  EXPECT_EQ(display(x, r, "%.4g"), "y = 2 + 1.235*x");
  // The stream's own format and its flags afterwards.
  std::ostringstream precise;
  // The stream's precision shapes the fit, 0.123456 becoming 0.123, but not the coefficients in
  // the solution text, which have their own format.
  precise.precision(3);
  // The line is left-aligned whatever the caller's stream says, so the flag is set here to show
  // afterwards that the update put it back.
  precise << std::right;
  ASSERT_TRUE(r.update(precise, true, snapshot(500, 2, 2), snapshot(1000, 3, 3, {item("x0", 0.123456, 1)})));
  EXPECT_EQ(precise.str(), "New solution: Fit: 0.123      Size: 1    Solution: y = x\n");
  EXPECT_TRUE(precise.flags() & std::ios_base::right);
}

TEST(Results_update, the_gate_writes_only_for_a_new_short_text) {
  evo::Results r = plx_test::results_with_context();
  std::ostringstream log;
  // With two significant digits both 2.001 and the later 2.002 print as 2, so the second item
  // improves the error from 0.5 to 0.4 without changing the short text.
  ASSERT_TRUE(r.update(log, true, snapshot(0, 1, 1), snapshot(500, 2, 2, {item("x0*2.001", 0.5, 3)})));
  // Drops the first item's line, so the next check sees the second poll's output alone.
  log.str("");
  // Better, but "%.2g" prints it as the member it replaces: added without a line.
  EXPECT_TRUE(r.update(log, true, snapshot(500, 2, 2), snapshot(1000, 3, 3, {item("x0*2.002", 0.4, 3)})));
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(errors_of(r.solutions), (std::vector<double>{0.4}));
}

TEST(Results_update, nan_errors_follow_the_front_rule) {
  evo::Results r = plx_test::results_with_context();
  std::ostringstream log;
  // The NaN item survives beside the 0.5 one because it is smaller, 4 against 9.
  r.update(log, true, snapshot(0, 1, 1), snapshot(500, 2, 2, {item("x0", nan, 4), item("x0*x0", 0.5, 9)}));
  ASSERT_EQ(r.solutions.size(), 2u);
  // Sorted with the NaN error last.
  EXPECT_EQ(r.solutions[0].metrics[0], 0.5);
  EXPECT_TRUE(std::isnan(r.solutions[1].metrics[0]));
  // A NaN error with a size no smaller is dropped; a number with a size no larger removes it.
  EXPECT_FALSE(r.update(log, true, snapshot(500, 2, 2), snapshot(1000, 3, 3, {item("x0 + 1", nan, 4)})));
  EXPECT_TRUE(r.update(log, true, snapshot(1000, 3, 3), snapshot(1500, 4, 4, {item("x0 + 2", 0.9, 4)})));
  // 0.9 is worse than 0.5 but stays, since its size 4 is below 9: the usual trade-off applies once
  // the NaN is gone.
  EXPECT_EQ(errors_of(r.solutions), (std::vector<double>{0.5, 0.9}));
}

// The wall clock goes back an hour while the steady clock advances 500 ms. The step must come from
// the steady clock: 20 evaluations in half a second make 40 per second, where the wall clock alone
// would have had the poll refused.
TEST(Results_update, a_wall_clock_that_falls_back_does_not_lose_the_poll) {
  evo::Results r = plx_test::results_with_context();
  const pt::ptime wall = plx_test::test_epoch();
  const auto steady = std::chrono::steady_clock::time_point(std::chrono::seconds(50));
  const evo::Search_progress previous(10, 5, 2, {[&] { return wall; }, [&] { return steady; }});
  const evo::Search_progress current(30, 9, 2, {[&] { return wall - pt::hours(1); },
                                               [&] { return steady + std::chrono::milliseconds(500); }});
  std::ostringstream log;
  r.update(log, true, previous, current);
  EXPECT_EQ(r.statistics.duration, pt::milliseconds(500));
  EXPECT_EQ(r.statistics.evaluations, 20);
  EXPECT_EQ(r.statistics.generations, 4);
  EXPECT_EQ(r.statistics.evaluations_rate, 40);
}

TEST(Results_update, special_time_steps) {
  // From a cleared snapshot the step is plus infinity: accepted, the duration becomes
  // infinite only when the previous snapshot had evaluations, the rates come out near zero.
  for (std::int64_t previous_evals : {0, 5}) {
    evo::Results r = plx_test::results_with_context();
    evo::Search_progress previous = snapshot(0, previous_evals, 1);
    // Clearing the stamp after construction gives a previous snapshot that has counts but no start
    // time.
    previous.clear_time();
    std::ostringstream log;
    EXPECT_FALSE(r.update(log, true, previous, snapshot(500, 105, 11)));
    // The counts are still subtracted, giving 105 or 100, although the time step is infinite.
    EXPECT_EQ(r.statistics.evaluations, 105 - previous_evals);
    EXPECT_EQ(r.statistics.duration.is_pos_infinity(), previous_evals > 0);
    EXPECT_LT(std::fabs(r.statistics.evaluations_rate), 1e-9);
  }
  // Two unstamped snapshots give not-a-date-time: refused.
  evo::Results r;
  evo::Search_progress a = snapshot(0, 1, 1), b = snapshot(0, 2, 2);
  // The stamps are overwritten by hand because the clocks in snapshot() always supply a real time.
  a.time = b.time = pt::ptime(pt::not_a_date_time);
  std::ostringstream log;
  EXPECT_FALSE(r.update(log, true, a, b));
  EXPECT_EQ(r.statistics.evaluations, 0);
}

// Received solutions are printed and saved under the search context, so one that does not
// fit it is dropped before the merge.
TEST(Results_update, received_items_that_do_not_fit_the_context_are_dropped) {
  evo::Results r = plx_test::results_with_context();
  std::ostringstream log;
  // Puts one valid member in the front first, so the later check also shows that the dropped items
  // removed nothing.
  r.update(log, true, snapshot(0, 1, 1), snapshot(500, 2, 2, {item("x0", 0.5, 2)}));
  ASSERT_EQ(r.solutions.size(), 1u);

  // The misfits carry error 0.1 and size 1, which would dominate both valid items. If even one got
  // through the filter, the front and the log below would differ.
  Item far_variable = item("x0 + x1", 0.1, 1);
  far_variable.object.encoding.equations[0].ops[1].op.x_index = 3;  // f has inputs x0 .. x2
  Item negative_variable = item("x0 + x1", 0.1, 1);
  negative_variable.object.encoding.equations[0].ops[0].op.x_index = -1;
  Item two_equations = item("x0*7", 0.1, 1);
  // The context has one nested function, so a solution must have exactly one equation; a second
  // and none at all are both refused.
  two_equations.object.encoding.equations.push_back(two_equations.object.encoding.equations[0]);
  Item no_equations = item("x0*7", 0.1, 1);
  no_equations.object.encoding.equations.clear();
  Item call = item("x0*7", 0.1, 1);
  call.object.encoding.equations[0].ops[0].op = math::Op(math::op::FUNCTION);  // f's context has no functions
  // Travels in the same poll as the misfits: a bad item is dropped by itself and does not cost the
  // rest of the poll.
  const Item fine = item("x0*x0*x0", 0.3, 4);

  log.str("");
  EXPECT_TRUE(r.update(log, true, snapshot(500, 2, 2),
                       snapshot(1000, 3, 3, {far_variable, negative_variable, two_equations, no_equations, call, fine})));
  EXPECT_EQ(errors_of(r.solutions), (std::vector<double>{0.3, 0.5}));
  EXPECT_EQ(log.str(), "New solution: Fit: 0.3        Size: 4    Solution: " + display(fine, r, "%.4g") + "\n");
}

TEST(Results_update, diagnostics_go_to_the_component_logger) {
  // Called before and after the inner block, whose braces end the scope and the capture before the
  // second call.
  hv::dlog_stop();
  {
    hv::dlog_scope scope("[]");
    const auto lines = plx_test::capture_log(hv::log_component::EVO, hv::log_level::TRACE);

    evo::Results r = plx_test::results_with_context();
    std::ostringstream log;
    // One snapshot passed as both previous and current gives a step of zero, the refused case.
    const evo::Search_progress same = snapshot(0, 1, 1);
    EXPECT_FALSE(r.update(log, true, same, same));
    EXPECT_NE(lines->out.str().find("evo::Results::update received an update with no time change."),
              std::string::npos);
    EXPECT_NE(lines->out.str().find("Prev progress:"), std::string::npos);
    EXPECT_NE(lines->out.str().find("    Time: 2026-Oct-25 02:00:00"), std::string::npos);
    EXPECT_NE(lines->out.str().find("Results_statistics"), std::string::npos);

    Item bad = item("x0", 0.1, 1);
    // Index 9 lies outside f's three inputs. The same poll also leaves the evaluations at 1, so
    // two diagnostics are expected from one accepted step.
    bad.object.encoding.equations[0].ops[0].op.x_index = 9;
    r.update(log, true, snapshot(0, 1, 1), snapshot(500, 1, 2, {bad}));
    EXPECT_NE(lines->out.str().find("dropped a received solution"), std::string::npos);
    EXPECT_NE(lines->out.str().find("evo::Results::update received an update with identical evaluations."),
              std::string::npos);
    EXPECT_TRUE(r.solutions.empty());

    // The record is logged in f's own variable names, x0 and x1, and not as the displayed "y =
    // ..." text, because the resume strings are written that way.
    r.update(log, true, snapshot(500, 1, 2), snapshot(1000, 2, 3, {item("x0 + x1", 0.1, 3, 6)}));
    EXPECT_NE(lines->out.str().find("Solution[0]: Saving resume string[0] age=6.000000: x0 + x1"), std::string::npos)
        << lines->out.str();
  }
  hv::dlog_stop();
}

// ---- Runs, context, resume ----

TEST(Results, prepare_for_search) {
  // Each block needs a fresh object since the preparation changes it. The poll leaves one member,
  // one resume record, one progress point, 100 evaluations, 10 generations and a rate of 100 per
  // second.
  const auto filled = [] {
    evo::Results r = plx_test::results_with_context();
    std::ostringstream log;
    r.update(log, true, snapshot(0, 10, 1), snapshot(1000, 110, 11, {item("x0", 0.5, 2)}));
    r.log_text = "text";
    r.statistics.last_improved_evals = 50;
    return r;
  };
  {
    evo::Results r = filled();
    // With the second argument true the run continues the history: totals and log text stay, and a
    // break entry goes after the existing point to separate the runs.
    r.prepare_for_search(false, true);
    EXPECT_EQ(r.progress.size(), 2);
    EXPECT_TRUE(r.progress.get_entry(1).is_break());
    // The break repeats the label of the point before it.
    EXPECT_EQ(r.progress.get_entry_label(1), r.progress.get_entry_label(0));
    EXPECT_EQ(r.statistics.evaluations, 100);
    EXPECT_EQ(r.log_text, "text");
    EXPECT_TRUE(r.solutions.empty());
    // The front is emptied but its records stay, and these are what resume_solutions reads to
    // bring the members back.
    EXPECT_EQ(r.resume_strings.size(), 1u);
  }
  {
    evo::Results r = filled();
    // With both arguments false the history, totals and log text start again, yet the resume
    // records stay here too.
    r.prepare_for_search(false, false);
    EXPECT_EQ(r.progress.size(), 0);
    EXPECT_EQ(r.statistics.duration, pt::time_duration(0, 0, 0));
    EXPECT_EQ(r.statistics.evaluations, 0);
    EXPECT_EQ(r.statistics.generations, 0);
    EXPECT_EQ(r.statistics.last_improved_evals, 0);
    EXPECT_EQ(r.statistics.evaluations_rate, 100);  // rates and cores stay
    EXPECT_EQ(r.statistics.cpu_cores, 4);
    EXPECT_EQ(r.log_text, "");
    EXPECT_EQ(r.resume_strings.size(), 1u);
  }
  {
    evo::Results r = filled();
    // A true first argument clears the progress history even though the second one keeps the
    // totals.
    r.prepare_for_search(true, true);
    EXPECT_EQ(r.progress.size(), 0);
    EXPECT_EQ(r.statistics.evaluations, 100);
  }
  evo::Results empty;
  // With no earlier point there is nothing to separate, so no break is added.
  empty.prepare_for_search(false, true);
  EXPECT_TRUE(empty.progress.progress.empty());
}

TEST(Results, set_search_context_keeps_a_stored_context_unless_forced) {
  evo::Desktop_settings s;
  s.context = plx_test::results_context();
  s.search_relation = plx_test::results_relation(s.context);
  evo::Results r;
  r.set_search_context(s, false);
  EXPECT_TRUE(r.has_search_context);
  EXPECT_EQ(r.search_context.num_functions, 1);
  EXPECT_EQ(r.search_relation.op.id, s.search_relation.op.id);
  // The changed count marks the newer context, so the next two calls show which of the two is
  // stored.
  s.context.num_functions = 2;
  r.set_search_context(s, false);
  EXPECT_EQ(r.search_context.num_functions, 1);
  r.set_search_context(s, true);
  EXPECT_EQ(r.search_context.num_functions, 2);
}

TEST(Results, resume_solutions) {
  evo::Results r = plx_test::results_with_context();
  std::ostringstream log;
  EXPECT_TRUE(r.resume_solutions(log).empty());
  EXPECT_EQ(log.str(), "");

  // The malformed record stands between two good ones to show that a failure is logged and skipped
  // without ending the loop. The third record therefore becomes the second result, with its age 7.
  r.resume_strings = {{{"x0*2.5"}, 40}, {{"x0 +* 1", "x1"}, 3}, {{"x0 + x1"}, 7}};
  const auto resumed = r.resume_solutions(log);
  ASSERT_EQ(resumed.size(), 2u);
  EXPECT_EQ(resumed[0].second, 40);
  EXPECT_EQ(resumed[1].second, 7);
  // The parsed program prints back to the string it was read from, so saving and resuming can be
  // repeated.
  EXPECT_EQ(resumed[1].first.equation_strings(r.search_context), (std::vector<std::string>{"x0 + x1"}));
  EXPECT_EQ(log.str(),
            "Resuming solution: y = 2.5*x\n"
            "Couldn't resume solution: x0 +* 1, x1\n"
            "Resuming solution: " +
                resumed[1].first.display_text_with(r.search_context, r.search_relation, true, true, "%.4g") + "\n");
}

// ---- Summaries ----

TEST(Results_summaries, the_model_choice_suggests_the_smallest_member_within_the_band) {
  // Metric 14 stores the criterion as the error, so the cases give the criteria directly; over
  // 8 rows the band is 4 criterion units wide.
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> front;  // criterion, size
    double rows;
    // An index into the front as given, not a place in the ranking.
    int suggested;
    // Front indices with the suggested member first and the rest by rising criterion, NaN last.
    // For {12, 5}, {10, 9}, {13, 3}, {20, 1} the band reaches from 10 to 14; the smallest member
    // in it is number 2, then follow the criteria 10, 12 and 20, which gives 2, 1, 0, 3.
    std::vector<int> order;
  } cases[] = {
      {"empty", {}, 8, 0, {}},
      {"one member", {{10, 3}}, 8, 0, {0}},
      {"a smaller member inside the band", {{10, 9}, {12, 5}, {30, 2}}, 8, 1, {1, 0, 2}},
      {"just outside the band", {{10, 9}, {14.5, 5}}, 8, 0, {0, 1}},
      {"on the band's edge", {{10, 9}, {14, 5}}, 8, 1, {1, 0}},
      {"the best need not be first", {{12, 5}, {10, 9}, {13, 3}, {20, 1}}, 8, 2, {2, 1, 0, 3}},
      {"equal sizes: the lower criterion", {{10, 9}, {12, 5}, {11, 5}}, 8, 2, {2, 0, 1}},
      {"a NaN criterion is never suggested", {{10, 9}, {nan, 1}}, 8, 0, {0, 1}},
      {"no rows: no band, equal criteria by size", {{10, 9}, {10, 5}, {11, 1}}, 0, 1, {1, 0, 2}},
      // The band grows as sqrt(2 rows): 20 units over 200 rows.
      {"a wide band over many rows", {{-500, 30}, {-481, 7}, {-479, 3}}, 200, 1, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evo::Results r;
    r.solutions = plain_front(c.front);
    const evo::Model_choice choice = evo::choose_model(r, 14, c.rows);
    EXPECT_EQ(choice.suggested, c.suggested);
    EXPECT_EQ(choice.order, c.order);
    // The rank is the inverse of the order: it leads from a front index to its place.
    for (std::size_t place = 0; place < choice.order.size(); ++place)
      EXPECT_EQ(choice.rank[static_cast<std::size_t>(choice.order[place])], static_cast<int>(place));
  }

  // The settings' rows and metric, as the ranking takes them.
  evo::Desktop_settings s;
  s.fitness_metric = 14;
  s.validation_view = std::make_shared<math::Data_set_view>();
  s.validation_view->series = {0};
  // Eight rows give a band of sqrt(16) = 4, so 13.9 lies within reach of 10 and the smaller member
  // wins. With the three rows set further down the band is about 2.45 and the suggestion returns
  // to the first member.
  s.validation_view->rows = {{0, 1, 2, 3, 4, 5, 6, 7}};
  evo::Results r;
  r.solutions = plain_front({{10, 9}, {13.9, 5}});
  EXPECT_EQ(r.suggested_solution_index(s), 1);
  s.validation_view->rows = {{0, 1, 2}};
  EXPECT_EQ(r.suggested_solution_index(s), 0);
}

TEST(Results_summaries, maturity) {
  evo::Results r;
  EXPECT_EQ(r.maturity(), 0);
  r.statistics.generations = 50000;
  r.solutions = plain_front({{1, 1}, {2, 2}}, {1000, 3000});
  // The expected values fit the mean age divided by the generations, with a divisor of at least
  // 100000: here 2000 / 100000, and below 200000 / 400000. The floor keeps a short run from
  // looking mature.
  EXPECT_DOUBLE_EQ(r.maturity(), 0.02);
  r.solutions = plain_front({{1, 1}, {2, 2}}, {0, 0});
  EXPECT_EQ(r.maturity(), 0);
  r.statistics.generations = 400000;
  r.solutions = plain_front({{1, 1}, {2, 2}}, {100000, 300000});
  EXPECT_DOUBLE_EQ(r.maturity(), 0.5);
  r.statistics.generations = 10;
  r.solutions = plain_front({{1, 1}}, {300000});
  // 300000 over the floor of 100000 would be 3, so the result is held at 1.
  EXPECT_DOUBLE_EQ(r.maturity(), 1);
}

TEST(Results_summaries, akaike_weights) {
  evo::Results r;
  auto w = evo::akaike_weights(r, 14, 100);
  EXPECT_TRUE(w.aic.empty() && w.delta.empty() && w.weights.empty());
  // On an empty front the limits keep the starting values of a minimum and a maximum search, so a
  // caller must check for emptiness before using them as a range.
  EXPECT_EQ(w.min_delta, inf);
  EXPECT_EQ(w.max_delta, -inf);

  r.solutions = plain_front({{10, 3}, {12, 1}});
  // Both metrics already store the criterion as the error, so it is used unchanged and the row
  // count has no effect.
  for (unsigned metric : {14u, 15u}) {
    w = evo::akaike_weights(r, metric, 100);
    EXPECT_EQ(w.aic, (std::vector<double>{10, 12}));
    EXPECT_EQ(w.delta, (std::vector<double>{0, 2}));
    // Each weight is exp(-delta / 2) over the sum of these terms: for deltas 0 and 2 that is 1 /
    // (1 + exp(-1)), about 0.731.
    EXPECT_DOUBLE_EQ(w.weights[0], 0.7310585786300049);
    EXPECT_DOUBLE_EQ(w.weights[1], 0.2689414213699951);
    EXPECT_EQ(w.min_delta, 0);
    EXPECT_EQ(w.max_delta, 2);
  }

  // A NaN criterion gets no weight and leaves the others' weights numbers.
  r.solutions = plain_front({{10, 3}, {nan, 1}, {12, 1}});
  w = evo::akaike_weights(r, 14, 100);
  EXPECT_DOUBLE_EQ(w.weights[0], 0.7310585786300049);
  EXPECT_EQ(w.weights[1], 0);
  EXPECT_DOUBLE_EQ(w.weights[2], 0.2689414213699951);

  // Other metrics compute the criterion with the fitted parameters: the two coefficients
  // (whatever the size) and the noise scale; the error held at the floor (for the squared
  // error 1e-20 of a target of scale 1) and the correction denominator at 1.
  evo::Results fitted = plx_test::results_with_context();
  fitted.solutions = plx_test::front_of({plx_test::item("2*x0 + 1", 0.5, 30)});
  w = evo::akaike_weights(fitted, 1, 100);
  ASSERT_EQ(w.aic.size(), 1u);
  // Three parameters give the penalty 2 * 3 = 6, and the correction is 2 * 3 * 4 over 100 - 3 - 1
  // = 96.
  EXPECT_DOUBLE_EQ(w.aic[0], 100 * std::log(0.5) + 6 + 2.0 * 3 * 4 / 96);
  EXPECT_EQ(w.delta, (std::vector<double>{0}));
  EXPECT_EQ(w.weights, (std::vector<double>{1}));
  EXPECT_EQ(w.min_delta, 0);
  EXPECT_EQ(w.max_delta, 0);
  fitted.solutions = plx_test::front_of({plx_test::item("2*x0 + 1", 0, 30)});
  w = evo::akaike_weights(fitted, 1, 3);
  // Three rows would make the denominator 3 - 3 - 1 = -1, and a zero error would make the
  // logarithm infinite; the two limits keep the criterion finite.
  EXPECT_DOUBLE_EQ(w.aic[0], 3 * std::log(1e-20) + 6 + 2.0 * 3 * 4 / 1);

  // The rows of the settings' validation view and their metric.
  evo::Desktop_settings s;
  s.fitness_metric = 1;
  s.validation_view = std::make_shared<math::Data_set_view>();
  s.validation_view->series = {0, 1, 2};
  // Rows are summed over the series, 3 + 2 + 0 = 5, which puts the denominator at 5 - 3 - 1 = 1
  // without the limit.
  s.validation_view->rows = {{0, 1, 2}, {5, 6}, {}};
  fitted.solutions = plx_test::front_of({plx_test::item("2*x0 + 1", 0.5, 30)});
  EXPECT_DOUBLE_EQ(evo::akaike_weights_for_settings(fitted, s).aic[0], 5 * std::log(0.5) + 6 + 2.0 * 3 * 4 / 1);
  r.solutions = plain_front({{0.5, 3}});
  s.fitness_metric = 14;
  EXPECT_EQ(evo::akaike_weights_for_settings(r, s).aic[0], 0.5);
}

// NaN and infinite errors are ignored. The expected values fit a low end of at most half the high
// end, so {3, 4} starts at 2 and a lone 1 starts at 0.5. When no error is above zero the high end
// is 1, so the span stays positive and can be divided by.
TEST(Results_summaries, fitness_range) {
  struct Case {
    std::vector<double> errors;
    double low, high, span;
  } cases[] = {
      {{2, 4, nan}, 2, 4, 2}, {{3, 4}, 2, 4, 2},     {{}, 0, 1, 1},
      {{0}, 0, 1, 1},         {{-2}, -2, 1, 3},      {{inf, 1}, 0.5, 1, 0.5},
  };
  for (const Case& c : cases) {
    evo::Results r;
    std::vector<std::pair<double, double>> objectives;
    for (std::size_t i = 0; i < c.errors.size(); ++i) objectives.push_back({c.errors[i], double(i)});
    r.solutions = plain_front(objectives);
    const evo::Fitness_range f = r.fitness_range();
    EXPECT_EQ(f.low, c.low) << c.errors.size();
    EXPECT_EQ(f.high, c.high) << c.errors.size();
    EXPECT_EQ(f.span, c.span) << c.errors.size();
  }
}

TEST(Results_summaries, rates_and_last_progress_seconds) {
  evo::Results r;
  EXPECT_EQ(r.last_progress_seconds(), 0);
  r.progress.add_entry({1, 2.5, 3, 4}, "a");
  r.progress.add_entry({1, 7.5, 3, 4}, "b");
  // The seconds are the second value of an entry, and the latest entry counts; an empty history
  // gives 0.
  EXPECT_EQ(r.last_progress_seconds(), 7.5);
  r.statistics.generation_rate = 3;
  r.statistics.evaluations_rate = 4;
  r.clear_rates();
  EXPECT_EQ(r.statistics.generation_rate, 0);
  EXPECT_EQ(r.statistics.evaluations_rate, 0);
}

}  // namespace results_test

namespace results_test {

// The search log appends from the I/O thread while the interface thread clears the text for a
// new run and saves the results: all three go through the results' one log lock.
TEST(Results, LogTextIsClearedAndSavedUnderItsLock) {
  evo::Results r("s");
  // The sink writes straight into the results' text through their mutex, so the results must
  // outlive it; declaring them first ensures that.
  hv::Append_stream sink{hv::String_sink(r.log_text, r.log_mutex())};
  std::thread writer([&] {
    // Flushing after each line passes it on complete, so a clear can fall between lines but not
    // inside one.
    for (int i = 0; i < 3000; ++i) sink << "New solution: " << i << '\n' << std::flush;
  });
  for (int round = 0; round < 50; ++round) {
    std::ostringstream saved;
    hv::save_text_archive(saved, r);
    // Clears in rounds 0, 10, 20, 30 and 40, so saving meets both growing and freshly emptied
    // text.
    if (round % 10 == 0) r.prepare_for_search(false, false);
  }
  // The sink itself is used by both threads in turn, so the writer has to finish before this
  // thread writes to it.
  writer.join();
  sink << "last\n" << std::flush;
  const std::string text = r.log_text_copy();
  // Whatever the last clear left: whole lines, the writer's last one just before "last".
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text.substr(text.size() - 5), "last\n");
  if (text.size() > 5) {
    EXPECT_NE(text.find("New solution: 2999\nlast\n"), std::string::npos) << text;
  }

  // Copies take the text under the source's lock, and have a lock of their own.
  evo::Results copy(r);
  evo::Results assigned("t");
  assigned = r;
  EXPECT_EQ(copy.log_text, text);
  EXPECT_EQ(assigned.log_text, text);
  // A shared lock would tie the copies' logs to the source and leave them with a dangling
  // reference once it is destroyed.
  EXPECT_NE(&copy.log_mutex(), &r.log_mutex());
  EXPECT_NE(&assigned.log_mutex(), &r.log_mutex());
}

}  // namespace results_test
