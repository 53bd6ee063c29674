#include "evo/solution/solution_tracker.hpp"

#include "search_fixture.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace solution_tracker_test {

using evo::Individual;
using evo::Safe_solution_tracker;
using evo::Solution;
using Tracker = Safe_solution_tracker;

constexpr double inf_v = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// A distinct individual per k: f0 = x0 + k, age k (the seam takes the time bucket as given, so
// the age serves as the individual's name).
Individual<Solution> individual(int k) {
  Individual<Solution> x;
  x.encoding.equations.push_back(plx_test::program_of("x0 + " + std::to_string(k), plx_test::context_of({"x0"})));
  x.fitness = 0.25;
  x.age = k;
  return x;
}

// Drives the fronts through the seam: (training error, full error, complexity, bucket, refit).
struct Scored {
  double training;
  double full;
  std::int32_t complexity;
  double bucket = 0;
  double refit = 1;
};

struct Add_result {
  bool entered;
  int validation_calls;
};

Add_result add(Tracker& t, int k, const Scored& s, double validation = 0.5, std::int64_t n = 0) {
  int calls = 0;
  const bool entered = t.add_scored(
      individual(k), {s.training, s.full, s.complexity, s.bucket, s.refit},
      [&](const Solution&) {
        ++calls;
        return validation;
      },
      n);
  return {entered, calls};
}

std::vector<std::int32_t> ids(const evo::Training_front& f) {
  std::vector<std::int32_t> out;
  for (const auto& item : f) out.push_back(static_cast<std::int32_t>(item.object.age));
  return out;
}

// A tracker whose target fields are loaded as stated (fronts empty), through the text form.
Tracker loaded_target(std::int64_t target, std::int64_t gen, const std::vector<std::int64_t>& gens) {
  std::string text = plx_test::to_text(Tracker{});
  // The fresh tracker's text ends with "0 0 0 0": target, gen, count, item version.
  text.erase(text.size() - std::string(" 0 0 0 0\n").size());
  text += " " + std::to_string(target) + " " + std::to_string(gen) + " " + std::to_string(gens.size()) + " 0";
  for (const auto g : gens) text += " " + std::to_string(g);
  text += "\n";
  Tracker t;
  plx_test::from_text(text, t);
  return t;
}

TEST(Solution_tracker, objective_values) {
  struct Bucket {
    std::int64_t age, n;
    double bucket;
  };
  for (const Bucket& b : std::vector<Bucket>{{3, 12, 3}, {3, 13, 4}, {30, 5, 5}, {0, 0, 0}, {-1, 4, 2}})
    EXPECT_EQ(Tracker::time_bucket(b.age, b.n), b.bucket) << b.age << " " << b.n;
  EXPECT_TRUE(std::isnan(Tracker::time_bucket(-5, -1)));
  EXPECT_EQ(Tracker::complexity_class(7.9), 7);
  EXPECT_EQ(Tracker::complexity_class(-7.9), -7);
  EXPECT_EQ(Tracker::complexity_class(nan_v), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Tracker::complexity_class(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Tracker::complexity_class(-inf_v), std::numeric_limits<std::int32_t>::min());
}

TEST(Solution_tracker, pre_check_and_the_three_fronts) {
  Tracker t;
  EXPECT_EQ(add(t, 1, {1.0, 1.0, 5}).validation_calls, 1);
  // Both fronts dominate: turned away before any validation error.
  const Add_result both = add(t, 2, {2.0, 2.0, 5});
  EXPECT_FALSE(both.entered);
  EXPECT_EQ(both.validation_calls, 0);
  // Only the filter front dominates: the training front takes it with fitness +infinity.
  const Add_result filter_only = add(t, 3, {0.5, 2.0, 5});
  EXPECT_TRUE(filter_only.entered);
  EXPECT_EQ(filter_only.validation_calls, 0);
  const auto training = t.training_front();
  ASSERT_EQ(ids(training), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(training[0].object.fitness, inf_v);
  EXPECT_EQ(ids(t.validation_front()), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(t.validation_front()[0].object.fitness, 0.5);

  // A refitted form (r = 0) dominates its unrefitted twin in the filter front; the validation
  // front is rebuilt from the filter front with (validation error, complexity).
  EXPECT_TRUE(add(t, 4, {1.0, 1.0, 5, 0, 0}, 0.25).entered);
  const auto filter = t.filter_front();
  ASSERT_EQ(filter.size(), 1u);
  EXPECT_EQ(filter[0].metrics, (std::array<double, 4>{1.0, 5.0, 0.0, 0.0}));
  EXPECT_EQ(ids(t.validation_front()), (std::vector<std::int32_t>{4}));
  EXPECT_TRUE(add(t, 5, {9.0, 9.0, 2}, 0.5).entered);
  const auto validation = t.validation_front();
  ASSERT_EQ(ids(validation), (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(validation[1].metrics, (std::array<double, 2>{0.5, 2.0}));
  // A validation error that dominates rebuilds the validation front without the others.
  EXPECT_TRUE(add(t, 6, {9.5, 9.5, 1}, 0.125).entered);
  EXPECT_EQ(ids(t.validation_front()), (std::vector<std::int32_t>{6}));
  EXPECT_EQ(t.filter_front().size(), 3u);
}

TEST(Solution_tracker, improvements_pull_the_target_down) {
  Tracker t = loaded_target(40, 0, {});
  add(t, 1, {1, 1, 7}, 0.5, 900);
  auto s = t.target_state();
  EXPECT_EQ(s.target_complexity, 7);
  EXPECT_EQ(s.target_complexity_gen, 900);
  ASSERT_EQ(s.improvement_gens.size(), 8u);
  EXPECT_EQ(s.improvement_gens[7], 900);
  // Complexities outside 0 ... 99 leave the list and the target alone.
  add(t, 2, {0.5, 0.5, 100}, 0.5, 950);
  add(t, 3, {0.25, 0.25, -3}, 0.5, 960);
  s = t.target_state();
  EXPECT_EQ(s.target_complexity, 7);
  EXPECT_EQ(s.improvement_gens.size(), 8u);
}

TEST(Solution_tracker, target_complexity_moves_after_stalls) {
  Tracker fresh;
  EXPECT_EQ(fresh.target_complexity(500), 0);
  EXPECT_EQ(fresh.target_complexity(501), 1);
  EXPECT_EQ(fresh.target_state().target_complexity_gen, 501);
  EXPECT_EQ(fresh.target_complexity(1001), 1);
  EXPECT_EQ(fresh.target_complexity(1002), 2);

  Tracker five = loaded_target(5, 0, {0, 0, 0, 0, 0, 4000});
  EXPECT_EQ(five.target_complexity(8000), 5);
  EXPECT_EQ(five.target_complexity(8001), 6);

  struct Case {
    std::int64_t target, gen;
    std::vector<std::int64_t> gens;
    std::int64_t n;
    std::int32_t expected;
  };
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  for (const Case& c : std::vector<Case>{
           {100, 0, {}, 501, 0},
           {std::numeric_limits<std::int32_t>::max(), 0, {}, 501, 0},
           // A negative target reads no entry (7000 would hold it) and is raised to 0.
           {-1, 0, {7000, 7000}, 501, 0},
           // Sums that would overflow 64 bits hold the target.
           {3, big, {}, big, 3},
           {3, 0, {0, 0, 0, big}, big, 3},
           {3, std::numeric_limits<std::int64_t>::min(), {}, 501, 4},
       }) {
    Tracker t = loaded_target(c.target, c.gen, c.gens);
    EXPECT_EQ(t.target_complexity(c.n), c.expected) << c.target << " " << c.gen << " " << c.n;
  }
}

TEST(Solution_tracker, merge_difference_copy_swap_and_clear) {
  Tracker a;
  add(a, 1, {1, 1, 5});
  add(a, 2, {5, 5, 1});
  const Tracker before(a);
  add(a, 3, {0.5, 0.5, 5});  // replaces 1 in every front
  add(a, 4, {9, 9, 0});

  const Tracker since(a, before);
  EXPECT_EQ(ids(since.training_front()), (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(since.cache_state().capacity, 10000);
  const Tracker none(a, a);
  EXPECT_TRUE(none.training_front().empty());
  EXPECT_TRUE(none.filter_front().empty());

  // Merge inserts the other's members; merging with itself changes nothing.
  Tracker b;
  add(b, 7, {0.1, 0.1, 50});
  b.merge(a);
  EXPECT_EQ(b.training_front().size(), 4u);
  EXPECT_EQ(b.filter_front().size(), 4u);
  // Rebuilt: every member has validation error 0.5, so the simplest one alone stays.
  EXPECT_EQ(ids(b.validation_front()), (std::vector<std::int32_t>{4}));
  b.merge(b);
  EXPECT_EQ(b.training_front().size(), 4u);

  // A copy has an empty cache of 1000; assignment is copy-then-swap.
  EXPECT_EQ(Tracker(a).cache_state().capacity, 1000);
  Tracker d;
  d = a;
  EXPECT_EQ(ids(d.training_front()), ids(a.training_front()));
  EXPECT_EQ(d.cache_state().capacity, 1000);
  Tracker& same = d;
  d = same;
  EXPECT_EQ(ids(d.training_front()), ids(a.training_front()));

  // Swap with itself does nothing; with another it exchanges everything.
  const auto a_ids = ids(a.training_front());
  a.swap(a);
  EXPECT_EQ(ids(a.training_front()), a_ids);
  Tracker e;
  e.swap(a);
  EXPECT_TRUE(a.training_front().empty());
  EXPECT_EQ(ids(e.training_front()), a_ids);

  e.clear();
  EXPECT_TRUE(e.training_front().empty());
  EXPECT_TRUE(e.filter_front().empty());
  EXPECT_TRUE(e.validation_front().empty());
  EXPECT_EQ(e.target_state().target_complexity, 0);
  EXPECT_TRUE(e.target_state().improvement_gens.empty());
}

// The validation front is rebuilt only when the filter front took a member: a tracker whose
// validation front is not what a rebuild would give shows whether merge rebuilt it.
TEST(Solution_tracker, a_merge_whose_filter_inserts_all_fail_leaves_the_validation_front) {
  Tracker a;
  add(a, 1, {1.0, 1.0, 5}, 0.5);
  const Tracker before(a);
  // Enters every front but the validation front, where member 1 dominates it.
  add(a, 2, {0.5, 0.5, 6}, 0.9);
  ASSERT_EQ(ids(a.validation_front()), (std::vector<std::int32_t>{1}));
  // Filter front {2}, validation front empty: a rebuild would give {2}.
  Tracker since(a, before);
  ASSERT_EQ(since.filter_front().size(), 1u);
  ASSERT_TRUE(since.validation_front().empty());

  Tracker other;
  add(other, 3, {0.1, 0.6, 7});  // new to the training front, dominated in the filter front
  since.merge(other);
  EXPECT_EQ(ids(since.training_front()), (std::vector<std::int32_t>{2, 3}));
  ASSERT_EQ(since.filter_front().size(), 1u);
  EXPECT_EQ(since.filter_front()[0].object.age, 2);
  EXPECT_TRUE(since.validation_front().empty());

  // When the filter front does take one, the validation front is rebuilt.
  Tracker better;
  add(better, 4, {0.4, 0.4, 6}, 0.7);
  since.merge(better);
  EXPECT_EQ(ids(since.validation_front()), (std::vector<std::int32_t>{4}));
}

TEST(Solution_tracker, set_fronts_installs_old_progress_fronts) {
  Tracker t;
  add(t, 1, {1, 1, 5});
  evo::Training_front validation, training;
  validation.insert(individual(5), 0.5, 3);
  training.insert(individual(6), 0.5, 3);
  training.insert(individual(7), 0.25, 4);
  t.set_fronts(validation, training);
  EXPECT_EQ(ids(t.validation_front()), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(ids(t.training_front()), (std::vector<std::int32_t>{6, 7}));
  EXPECT_TRUE(t.filter_front().empty());
  t.set_fronts(validation);
  EXPECT_TRUE(t.training_front().empty());
  EXPECT_EQ(ids(t.validation_front()), (std::vector<std::int32_t>{5}));
}

TEST(Solution_tracker, concurrent_offers_merges_swaps_and_copies_finish) {
  Tracker a, b;
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      Tracker& t = w == 0 ? a : b;
      for (int i = 0; i < 200; ++i) {
        const int k = next++;
        add(t, k, {double(k % 17), double(k % 13), k % 11});
        t.target_complexity(k);
      }
    });
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 100; ++i) {
        Tracker& x = w == 0 ? a : b;
        Tracker& y = w == 0 ? b : a;
        x.merge(y);
        x.swap(y);
        const Tracker since(x, y);
        const Tracker copy(y);
        (void)since;
        (void)copy;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_LE(a.training_front().size() + b.training_front().size(), 400u);
}

}  // namespace solution_tracker_test

// ---- Archive form ----

namespace solution_tracker_test::archive_tests {

std::string fixture(const char* name) {
  return plx_test::read_file(std::string(PLX_TEST_DATA_DIR "/") + name);
}

// Every front holds items: 2 training, 2 filter, 1 validation.
Tracker full_tracker() {
  Tracker t = loaded_target(3, 700, {0, 5, 0, 12});
  add(t, 1, {1.0, 2.0, 3}, 1.5);
  add(t, 2, {0.5, 4.0, 5, 2, 0}, 1.5);
  return t;
}

TEST(Solution_tracker_archive, golden_xml_and_text) {
  const Tracker t = full_tracker();
  ASSERT_EQ(t.training_front().size(), 2u);
  ASSERT_EQ(t.filter_front().size(), 2u);
  const std::string xml = plx_test::to_xml(t, "tracker");
  const std::string text = plx_test::to_text(t);
  EXPECT_EQ(xml, fixture("solution_tracker_v0.xml"));
  EXPECT_EQ(text, fixture("solution_tracker_v0.txt"));
  {
    plx_test::Comma_locale comma;
    EXPECT_EQ(plx_test::to_xml(t, "tracker"), xml);
    EXPECT_EQ(plx_test::to_text(t), text);
  }
  for (int kind = 0; kind < 2; ++kind) {
    Tracker loaded;
    if (kind == 0) plx_test::from_xml(fixture("solution_tracker_v0.xml"), "tracker", loaded);
    else plx_test::from_text(fixture("solution_tracker_v0.txt"), loaded);
    EXPECT_EQ(plx_test::to_text(loaded), text) << kind;
    const auto s = loaded.target_state();
    EXPECT_EQ(s.target_complexity, 3);
    EXPECT_EQ(s.target_complexity_gen, 700);
    EXPECT_EQ(s.improvement_gens, (std::vector<std::int64_t>{0, 5, 0, 12, 0, 0}));
  }
}

// The child elements of `element` (first occurrence) in order, by name.
std::vector<std::string> children(const std::string& xml, const std::string& element) {
  std::size_t at = xml.find("<" + element);
  at = xml.find('>', at) + 1;
  std::vector<std::string> names;
  int depth = 0;
  while (true) {
    at = xml.find('<', at);
    if (xml.compare(at, 2, "</") == 0) {
      if (depth == 0) break;
      --depth;
      at = xml.find('>', at);
      continue;
    }
    const std::size_t end = xml.find_first_of(" >", at);
    if (depth == 0) names.push_back(xml.substr(at + 1, end - at - 1));
    const std::size_t close = xml.find('>', at);
    if (xml[close - 1] != '/') ++depth;
    at = close;
  }
  return names;
}

TEST(Solution_tracker_archive, xml_layout_and_class_information) {
  const std::string xml = plx_test::to_xml(full_tracker(), "tracker");
  EXPECT_EQ(children(xml, "tracker"),
            (std::vector<std::string>{"training_pareto", "filter_pareto", "validation_pareto", "target_complexity_",
                                      "target_complexity_gen_", "improvement_gens_"}));
  EXPECT_EQ(xml.find("object_id"), std::string::npos);
  EXPECT_NE(xml.find("<fitness>1.50000000000000000e+00</fitness>"), std::string::npos);
  const std::size_t validation = xml.find("<validation_pareto");
  const std::size_t target = xml.find("<target_complexity_>");
  EXPECT_EQ(xml.substr(validation, target - validation).find("class_id"), std::string::npos);
  // Class information goes with the first object of each class: tracker, front, item vector,
  // item, individual, solution, bytecode, instruction... then the four-objective front, its
  // vector and its item under "filter_pareto".
  const std::size_t filter = xml.find("<filter_pareto");
  const std::string filter_part = xml.substr(filter, validation - filter);
  std::size_t classes = 0;
  for (std::size_t p = filter_part.find("class_id="); p != std::string::npos; p = filter_part.find("class_id=", p + 1))
    ++classes;
  EXPECT_EQ(classes, 3u) << filter_part;

  // An empty front: count 0, item version 0, no item.
  const std::string empty = plx_test::to_xml(Tracker{}, "tracker");
  const std::size_t v = empty.find("<validation_pareto");
  const std::string part = empty.substr(v, empty.find("</validation_pareto>") - v);
  EXPECT_NE(part.find("<count>0</count>"), std::string::npos) << part;
  EXPECT_NE(part.find("<item_version>0</item_version>"), std::string::npos) << part;
  EXPECT_EQ(part.find("<item"), part.find("<item_version>")) << part;
}

TEST(Solution_tracker_archive, load_keeps_the_cache_and_non_finite_values) {
  Tracker t;
  add(t, 1, {nan_v, 2.0, 3}, inf_v);
  for (int kind = 0; kind < 2; ++kind) {
    Tracker loaded;
    if (kind == 0) plx_test::from_xml(plx_test::to_xml(t, "t"), "t", loaded);
    else plx_test::from_text(plx_test::to_text(t), loaded);
    const auto training = loaded.training_front();
    ASSERT_EQ(training.size(), 1u);
    EXPECT_TRUE(std::isnan(training[0].metrics[0]));
    EXPECT_EQ(loaded.validation_front().front.at(0).object.fitness, inf_v);
  }
  // In place (the hook itself): the cache keeps its entries and counters.
  Tracker target;
  bool flag = false;
  EXPECT_FALSE(target.find_in_cache(individual(1), flag));
  const std::string text = plx_test::to_text(t);
  hv::Archive_source source(text);
  hv::Text_iarchive archive(source);
  archive >> target;
  EXPECT_EQ(target.cache_state().misses, 1);
  EXPECT_EQ(target.training_front().size(), 1u);

  // A damaged count fails with the archive error.
  std::string damaged = text;
  const std::string gens = " 4 0 0 0 0 0\n";  // improvement_gens_: count 4, item version, values
  ASSERT_EQ(damaged.substr(damaged.size() - gens.size()), gens);
  damaged.replace(damaged.size() - gens.size(), gens.size(), " 1000000000000 0 5\n");
  Tracker failed;
  EXPECT_THROW(plx_test::from_text(damaged, failed), boost::archive::archive_exception);
}

TEST(Solution_tracker_archive, two_saves_at_once) {
  const Tracker t = full_tracker();
  const std::string expected = plx_test::to_text(t);
  std::string one, two;
  std::thread a([&] { one = plx_test::to_text(t); });
  std::thread b([&] { two = plx_test::to_text(t); });
  a.join();
  b.join();
  EXPECT_EQ(one, expected);
  EXPECT_EQ(two, expected);
}

}  // namespace solution_tracker_test::archive_tests

namespace solution_tracker_test::offer_tests {

using namespace plx_test;

// y = f0(x) over four rows.
struct Offer_fixture {
  Search_fixture f{std::vector<std::vector<double>>{{1, 2, 3, 4}, {3, 5.5, 6, 9.25}, {0, 1, 0, 1}}};
  Offer_fixture() { f.settings.search_relation = eq(var(1), call(0, {var(0)})); }
  Individual<Solution> candidate(const std::string& text, std::int64_t age = 0) {
    Individual<Solution> x;
    x.encoding.equations.push_back(program_of(text, f.nested()));
    x.fitness = 3.0;
    x.age = age;
    return x;
  }
};

TEST(Solution_tracker_offer, a_known_candidate_is_turned_away_unscored) {
  Offer_fixture o;
  Tracker t;
  Individual<Solution> first = o.candidate("2*x0 + 1");
  EXPECT_TRUE(t.offer(first, o.f.settings, 10));
  const auto training = t.training_front();
  const auto filter = t.filter_front();
  ASSERT_EQ(training.size(), 1u);
  // The offered form (refit flag 1) and its refitted form (flag 0).
  ASSERT_EQ(filter.size(), 2u);
  EXPECT_EQ(filter[0].metrics[3] + filter[1].metrics[3], 1.0);
  const auto& offered = filter[0].metrics[3] == 1.0 ? filter[0] : filter[1];
  // (training error, complexity) and (full error, complexity, bucket of age 0 at n 10, 1).
  const double complexity = std::trunc(training[0].object.encoding.complexity(o.f.settings));
  EXPECT_EQ(training[0].metrics[1], complexity);
  EXPECT_EQ(offered.metrics[2], 3.0);
  EXPECT_EQ(t.validation_front().size(), 1u);

  const std::int64_t evaluations = o.f.settings.evaluations;
  Individual<Solution> again = o.candidate("2*x0 + 1", 5);
  EXPECT_FALSE(t.offer(again, o.f.settings, 20));
  EXPECT_EQ(o.f.settings.evaluations, evaluations);
  EXPECT_EQ(t.training_front().front.at(0).object.age, 0);
  const auto cache = t.cache_state();
  EXPECT_EQ(cache.misses, 2);
  EXPECT_EQ(cache.hits, 1);
  // The search threads' lookup sees the candidate, whatever its fitness and age.
  bool flag = true;
  EXPECT_TRUE(t.find_in_cache(o.candidate("2*x0 + 1", 99), flag));
  EXPECT_FALSE(flag);

  // A copy's cache is empty, so the copy scores the candidate again.
  Tracker copy(t);
  EXPECT_EQ(copy.cache_state().count, 0);
  EXPECT_EQ(copy.cache_state().capacity, 1000);
}

TEST(Solution_tracker_offer, a_known_simplified_form_turns_a_new_offered_form_away) {
  Offer_fixture o;
  Individual<Solution> offered = o.candidate("x0 + x0 + 1 + 0*x0");
  Individual<Solution> simplified = offered;
  hv::Random_state rng;
  simplified.encoding.simplify(rng, o.f.settings);
  ASSERT_FALSE(evo::same_solution(offered.encoding, simplified.encoding));
  Tracker t;
  EXPECT_TRUE(t.offer(simplified, o.f.settings, 0));
  const auto count = t.cache_state().count;
  EXPECT_FALSE(t.offer(offered, o.f.settings, 0));
  EXPECT_EQ(t.cache_state().count, count + 1);
  EXPECT_EQ(t.training_front().size(), 1u);
}

// The program's loading path reads into a copy; the copy's fronts and targets replace the
// tracker's, its cache (empty, capacity 1000) must not.
TEST(Solution_tracker_offer, a_load_keeps_the_cache) {
  Offer_fixture o;
  Tracker source;
  Individual<Solution> member = o.candidate("x0 + 2");
  EXPECT_TRUE(source.offer(member, o.f.settings, 0));
  const std::string xml = to_xml(source, "t");
  const std::string text = to_text(source);
  for (int kind = 0; kind < 2; ++kind) {
    Tracker t;
    Individual<Solution> known = o.candidate("3*x0");
    EXPECT_TRUE(t.offer(known, o.f.settings, 0));
    const auto cache = t.cache_state();
    if (kind == 0) from_xml(xml, "t", t);
    else from_text(text, t);
    EXPECT_EQ(t.training_front().front.at(0).object.encoding.equations.size(), 1u);
    EXPECT_EQ(dump(t.training_front()[0].object.encoding), dump(source.training_front()[0].object.encoding));
    const auto after = t.cache_state();
    EXPECT_EQ(after.capacity, 10000);
    EXPECT_EQ(after.count, cache.count);
    EXPECT_EQ(after.hits, cache.hits);
    EXPECT_EQ(after.misses, cache.misses);
    bool flag = true;
    // The offer left the refitted form in `known`; the cache holds the form as offered.
    EXPECT_TRUE(t.find_in_cache(o.candidate("3*x0"), flag)) << kind;
  }
}

TEST(Solution_tracker_offer, the_refit_flag_of_add) {
  Offer_fixture o;
  for (const bool refitted : {false, true}) {
    Tracker t;
    EXPECT_TRUE(t.add(o.candidate("x0 + 2"), o.f.settings, 0, refitted));
    EXPECT_EQ(t.filter_front().front.at(0).metrics[3], refitted ? 0.0 : 1.0);
  }
}

TEST(Solution_tracker_offer, random_member) {
  Offer_fixture o;
  const evo::Fitness_context context{&o.f.settings, nullptr, 0};
  Tracker t;
  // Empty training front: a fresh random individual, drawn with the caller's state only.
  hv::Random_state state = hv::random_state_from_word(0x1234);
  hv::Random_state expected_state = state;
  Solution expected;
  expected.randomize_in(expected_state, context);
  const Individual<Solution> fresh = t.random_member(state, context);
  EXPECT_EQ(fresh.fitness, 0.0);
  EXPECT_EQ(fresh.age, 0);
  EXPECT_EQ(dump(fresh.encoding), dump(expected));
  EXPECT_EQ(hv::random_state_word(state), hv::random_state_word(expected_state));
  // Three members: one step, member (state >> 17) mod 3.
  add(t, 1, {1, 3, 3});
  add(t, 2, {2, 2, 2});
  add(t, 3, {3, 1, 1});
  const auto front = t.training_front();
  ASSERT_EQ(front.size(), 3u);
  hv::Random_state step = state;
  const auto index = static_cast<std::uint32_t>(step()) % 3u;
  EXPECT_EQ(t.random_member(state, context).age, front[index].object.age);
  EXPECT_EQ(hv::random_state_word(state), hv::random_state_word(step));
}

}  // namespace solution_tracker_test::offer_tests
