#pragma once
// Builders shared by the tests of results, progress history and their archives: a search
// context with one nested function, front items whose solutions read under it, and snapshots
// stamped from test clocks.

#include "evo/settings/results.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/solution/solution_support.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace plx_test {

// y = f(x): variables "<row>", "x", "y"; nested function f with inputs x0, x1, x2.
inline math::Context results_context() { return search_context({"<row>", "x", "y"}, 1); }

inline math::Expression results_relation(const math::Context& ctx) { return parsed("y = f(x)", ctx); }

// A results object with that context and relation stored.
inline evo::Results results_with_context() {
  evo::Results r;
  r.search_context = results_context();
  r.search_relation = results_relation(r.search_context);
  r.has_search_context = true;
  return r;
}

// A front item whose solution is f(x0) = `equation`.
inline evo::Training_front::Item item(const std::string& equation, double error, double size,
                                      std::int64_t age = 0) {
  const math::Context ctx = results_context();
  evo::Individual<evo::Solution> x;
  x.encoding.equations.push_back(program_of(equation, ctx.function_context[0]));
  x.fitness = error;
  x.age = age;
  return evo::Training_front::Item(x, {error, size});
}

// A member of `results`' front, as a search's poll adds it: f's `equation`, read in the
// results' nested context 0, with its error and size.
inline void add_front_member(evo::Results& results, const std::string& equation, double error, double size) {
  evo::Individual<evo::Solution> member;
  member.encoding.equations.push_back(program_of(equation, results.search_context.function_context.at(0)));
  member.fitness = error;
  results.solutions.front.emplace_back(member, std::array<double, 2>{error, size});
}

inline evo::Training_front front_of(const std::vector<evo::Training_front::Item>& items) {
  evo::Training_front f;
  f.front = items;
  return f;
}

inline const boost::posix_time::ptime& test_epoch() {
  static const boost::posix_time::ptime t(boost::gregorian::date(2026, 10, 25), boost::posix_time::hours(2));
  return t;
}

// A snapshot stamped `ms` milliseconds after the test epoch on both clocks, with the counts
// and a validation front of `items`.
inline evo::Search_progress snapshot(std::int64_t ms, std::int64_t evaluations, std::int64_t generations,
                                     const std::vector<evo::Training_front::Item>& items = {}, int cores = 4) {
  const evo::Snapshot_clocks clocks(
      [ms] { return test_epoch() + boost::posix_time::milliseconds(ms); },
      [ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(1'000'000 + ms)); });
  evo::Search_progress p(evaluations, generations, cores, clocks);
  if (!items.empty()) p.tracker.set_fronts(front_of(items));
  return p;
}

}  // namespace plx_test
