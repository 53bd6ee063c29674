#include "net/wire_records.hpp"

#include "evo/settings/search_progress.hpp"
#include "evo/solution/solution_support.hpp"
#include "support/comma_locale.hpp"
#include "utility/archive_io.hpp"
#include "evo/solution/pareto_front_archive.hpp"
#include "evo/solution/solution_archive.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <boost/serialization/version.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One number fixes the whole individual: 2 gives the equation x0 + 2, fitness 1.0 and age 2. The
// age later tells which member it was.
evo::Individual<evo::Solution> individual(int k) {
  evo::Individual<evo::Solution> x;
  x.encoding.equations.push_back(plx_test::program_of("x0 + " + std::to_string(k), plx_test::context_of({"x0"})));
  x.fitness = 0.5 * k;
  x.age = k;
  return x;
}

// The two values passed with each member move in opposite directions, (9, 1) for 1 and (8, 2) for
// 2, so neither beats the other on both and the front keeps both. The tests that expect ages 1 and
// 2 rely on this.
evo::Training_front front_of(std::initializer_list<int> members) {
  evo::Training_front front;
  for (const int k : members) front.insert(individual(k), 10.0 - k, k);
  return front;
}

// Sorted, so a comparison does not depend on the order in which the front keeps its members.
std::vector<std::int64_t> ages(const evo::Training_front& front) {
  std::vector<std::int64_t> out;
  for (const auto& item : front) out.push_back(item.object.age);
  std::sort(out.begin(), out.end());
  return out;
}

// Progress records as the two earlier class versions wrote them: the three numbers, then one
// front (version 0) or two (version 1). The text of an object carries its class version, not
// its name, so these stand-ins write exactly an old record's text.
struct Progress_v0 {
  // All different and nonzero, so a field skipped or swapped on loading shows in the tests.
  std::int64_t evaluations = 7, generations = 3;
  std::int32_t cpu_cores = 2;
  evo::Training_front front;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& evaluations& generations& cpu_cores& front;
  }
};
// Writes the inherited fields itself, not through a base object, which would put the base's own
// class information into the text.
struct Progress_v1 : Progress_v0 {
  evo::Training_front second;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& evaluations& generations& cpu_cores& front& second;
  }
};

template <class T>
std::string text_of(const T& record) {
  std::ostringstream out;
  hv::save_text_archive(out, record);
  return out.str();
}

}  // namespace

// The macro specializes a Boost template, so it must stand at global scope, which is why the
// unnamed namespace closes and opens again around it. It must also come before the first use of
// text_of with these types.
BOOST_CLASS_VERSION(Progress_v0, 0)
BOOST_CLASS_VERSION(Progress_v1, 1)

namespace {

TEST(WireRecords, ErrorCodeDefaultsAndRoundTrip) {
  const net::Error_code fresh;
  EXPECT_TRUE(fresh.error);
  EXPECT_EQ(fresh.message, "Error code not set");
  // Starts as an error, so the equality below holds only if loading replaced both the flag and the
  // message.
  net::Error_code loaded;
  net::load_record(net::record_text(net::Error_code(false, "Settings received")), loaded);
  EXPECT_EQ(loaded, net::Error_code(false, "Settings received"));
  // The header is the library's own, whatever its version number.
  EXPECT_EQ(net::record_text(fresh).rfind("22 serialization::archive ", 0), 0u);

  net::Client_description description{"client text with spaces"};
  net::Client_description read_back;
  net::load_record(net::record_text(description), read_back);
  EXPECT_EQ(read_back, description);
}

TEST(WireRecords, DamagedRecordsAreRefused) {
  // Shared by all the damaged texts: loading must not touch its target before the whole record has
  // been read.
  net::Error_code code(false, "kept");
  for (const std::string& text : {std::string(), std::string("22 serialization::archive"),
                                 std::string("22 serialization::archive 18 0 0 1 999999 abc")}) {
    EXPECT_THROW(net::load_record(text, code), std::exception) << text;
    EXPECT_EQ(code, net::Error_code(false, "kept"));
  }
}

TEST(WireRecords, ProgressVersionTwoRoundTrips) {
  evo::Search_progress progress(7, 3, 2);
  progress.tracker.set_fronts(front_of({1, 2}));
  const std::string text = net::record_text(progress);
  evo::Search_progress loaded;
  // The time is not part of the record: loading must leave the receiver's own stamp alone.
  const auto stamp = loaded.time;
  net::load_record(text, loaded);
  EXPECT_EQ(loaded.evaluations, 7);
  EXPECT_EQ(loaded.generations, 3);
  EXPECT_EQ(loaded.cpu_cores, 2);
  EXPECT_EQ(ages(loaded.tracker.validation_front()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(loaded.time, stamp);
  // Written again, it is the same text: nothing was lost or added.
  EXPECT_EQ(net::record_text(loaded), text);
}

TEST(WireRecords, OldProgressVersionsFillTheValidationAndTrainingFronts) {
  Progress_v0 v0;
  v0.front = front_of({1, 2});
  evo::Search_progress from_v0;
  from_v0.tracker.set_fronts(front_of({5}), front_of({6}));  // replaced whole
  net::load_record(text_of(v0), from_v0);
  EXPECT_EQ(from_v0.evaluations, 7);
  EXPECT_EQ(from_v0.generations, 3);
  EXPECT_EQ(from_v0.cpu_cores, 2);
  EXPECT_EQ(ages(from_v0.tracker.validation_front()), (std::vector<std::int64_t>{1, 2}));
  // The 6 set before loading must be gone too, although a version 0 text has no second front to
  // replace it.
  EXPECT_TRUE(from_v0.tracker.training_front().empty());
  EXPECT_TRUE(from_v0.tracker.filter_front().empty());

  Progress_v1 v1;
  v1.front = front_of({1, 2});
  v1.second = front_of({3});
  evo::Search_progress from_v1;
  net::load_record(text_of(v1), from_v1);
  EXPECT_EQ(ages(from_v1.tracker.validation_front()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ages(from_v1.tracker.training_front()), (std::vector<std::int64_t>{3}));
  EXPECT_TRUE(from_v1.tracker.filter_front().empty());
}

TEST(WireRecords, PropertyTreeRoundTripsUnderACommaLocale) {
  // Declared first, so that it covers turning 0.5 into text as well as the save and the load.
  plx_test::Comma_locale comma;
  boost::property_tree::ptree tree;
  tree.put("update.version", "1.24.0");
  tree.put("update.ratio", 0.5);
  // With add, both entries stay under the same key; put would overwrite the first.
  tree.add("list.item", "a b");
  tree.add("list.item", "");
  boost::property_tree::ptree loaded;
  net::load_record(net::record_text(tree), loaded);
  EXPECT_EQ(loaded, tree);
}

}  // namespace

namespace {

std::string hosts_text(std::int32_t index, std::int32_t count) {
  std::ostringstream out;
  net::save_hosts(out, {{"127.0.0.2", 443}}, index, count);
  return out.str();
}

// Read as binary so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error here.
std::string fixture(const char* name) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR "/damaged/") + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

TEST(WireRecords, HostsMessagesKeepTheirParticipantsWithinTheSearch) {
  // The largest share numbers a peer can send are inside the search and load as sent.
  net::Child_hosts hosts;
  std::int32_t index = 0, count = 0;
  ASSERT_NO_THROW(net::load_hosts(fixture("hosts_share_overflow.txt"), hosts, index, count));
  EXPECT_EQ(hosts, (net::Child_hosts{{"127.0.0.2", 443}, {"host.example", 22109}}));
  EXPECT_EQ(index, 2147483646);
  EXPECT_EQ(count, 2147483647);

  struct Case {
    std::int32_t index, count;
    bool accepted;
  };
  // Accepted are counts from 0 up with an index from 0 to the count, or to 1 when the count is 0:
  // 1 of 0 loads, 2 of 0 does not.
  const Case cases[] = {
      {0, 1, true},  {1, 1, true},  {1, 0, true},  {0, 0, true},  {3, 5, true}, {5, 5, true},
      {-1, 5, false}, {6, 5, false}, {2, 0, false}, {0, -1, false}, {INT32_MIN, INT32_MIN, false},
      {INT32_MAX, 1, false},
  };
  for (const Case& c : cases) {
    net::Child_hosts kept = {{"kept", 1}};
    // No case uses 7, so a refused load that still wrote a number would be noticed.
    std::int32_t i = 7, n = 7;
    if (c.accepted) {
      EXPECT_NO_THROW(net::load_hosts(hosts_text(c.index, c.count), kept, i, n)) << c.index << " of " << c.count;
      EXPECT_EQ(i, c.index);
      EXPECT_EQ(n, c.count);
    } else {
      EXPECT_THROW(net::load_hosts(hosts_text(c.index, c.count), kept, i, n), hv::archive_error)
          << c.index << " of " << c.count;
      // A refused message changes nothing.
      EXPECT_EQ(kept, (net::Child_hosts{{"kept", 1}}));
      EXPECT_EQ(i, 7);
      EXPECT_EQ(n, 7);
    }
  }
}
