/*
 * Exercises shared usage counters, each with a current value and a peak, and the aligned vector
 * that charges its storage in bytes to counter 0. Counters are changed directly or through vector
 * operations, then read back through the reporting callback, which gathers one line per counter.
 * The counts outlive a single test, so the fixture resets them first. The exact byte totals also
 * depend on nothing else charging counter 0 while a test runs.
 */
#include "utility/aligned_vector.hpp"
#include "utility/resource_usage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counter_line {
  std::string text;
  unsigned index;
  std::uint64_t current;
  std::uint64_t peak;
};

// The vector reaches the callback through user_data, so the lambda captures nothing. The callback
// has to run before report_resource_usage returns, because the vector is a local.
std::vector<Counter_line> report() {
  std::vector<Counter_line> lines;
  hv::report_resource_usage(
      [](void* user_data, const char* text, unsigned index, std::uint64_t current, std::uint64_t peak) {
        static_cast<std::vector<Counter_line>*>(user_data)->push_back({text, index, current, peak});
      },
      &lines);
  return lines;
}

// Takes a fresh report on each call, so values read in successive checks are not one snapshot;
// at() throws if the index was not reported.
std::uint64_t current(unsigned index) { return report().at(index).current; }
std::uint64_t peak(unsigned index) { return report().at(index).peak; }

class Resource_usage : public ::testing::Test {
 protected:
  void SetUp() override { hv::reset_resource_usage(); }
};

TEST_F(Resource_usage, add_raises_the_peak_and_subtract_floors_at_zero) {
  hv::add_resource_usage(3, 5);
  hv::add_resource_usage(3, 3);
  EXPECT_EQ(current(3), 8u);
  EXPECT_EQ(peak(3), 8u);
  hv::subtract_resource_usage(3, 6);
  EXPECT_EQ(current(3), 2u);
  EXPECT_EQ(peak(3), 8u);

  hv::add_resource_usage(hv::RESOURCE_VALUE_STACK_VALUES, 4);
  // Taking 10 from 4 has to stop at 0; plain unsigned subtraction would wrap to a huge count. The
  // constant names counter 8, which the checks read by number.
  hv::subtract_resource_usage(hv::RESOURCE_VALUE_STACK_VALUES, 10);
  EXPECT_EQ(current(8), 0u);
  EXPECT_EQ(peak(8), 4u);

  hv::add_resource_usage(3, 7);  // 9: the peak moves only once it is passed
  EXPECT_EQ(peak(3), 9u);
}

TEST_F(Resource_usage, report_lists_the_nine_counters_in_order_and_reset_clears_them) {
  for (unsigned i = 0; i < hv::resource_category_count; ++i) hv::add_resource_usage(i, 10 + i);
  // Makes one counter's two values differ, 12 - 1 = 11 current against a peak of 12, so a report
  // that swapped them would fail.
  hv::subtract_resource_usage(2, 1);
  const char* texts[] = {
      "hv_aligned_malloc bytes (storage for dataset)",
      "hv::Spreadsheet_data objects",
      "hv::Spreadsheet_data bytes",
      "evo::Project objects",
      "evo::Setting objects (including Search_settings and Report_settings)",
      "evo::Search_setting objects",
      "evo::Report_setting objects",
      "evo::Results objects",
      "math::Value_stack<T> values",
  };
  const std::vector<Counter_line> lines = report();
  ASSERT_EQ(lines.size(), 9u);
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_EQ(lines[i].index, i);
    EXPECT_EQ(lines[i].text, texts[i]);
    EXPECT_EQ(lines[i].current, i == 2 ? 11u : 10u + i);
    EXPECT_EQ(lines[i].peak, 10u + i);
  }
  hv::reset_resource_usage();
  for (const Counter_line& line : report()) {
    EXPECT_EQ(line.current, 0u);
    EXPECT_EQ(line.peak, 0u);
  }
}

TEST_F(Resource_usage, concurrent_updates_are_not_lost) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        hv::add_resource_usage(5, 2);
        hv::subtract_resource_usage(5, 1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 4 threads times 20000 rounds times a net gain of 1. Each thread adds before it subtracts, so
  // the floor at zero never comes into play and cannot distort the sum.
  EXPECT_EQ(current(5), 80000u);
}

using Column = hv::aligned_vector<double, 16, true, true>;

TEST_F(Resource_usage, aligned_vector_growth_is_counted) {
  Column v;
  EXPECT_EQ(v.data(), nullptr);
  v.reserve(10);
  EXPECT_EQ(v.capacity(), 10);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(current(0), 80u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 16, 0u);
  for (int i = 0; i < 10; ++i) v.push_back(i * 1.5);

  v.reserve(8);  // below the capacity: nothing happens
  EXPECT_EQ(v.capacity(), 10);
  EXPECT_EQ(current(0), 80u);

  const double* old_block = v.data();
  v.reserve(12);  // max(12, 10 + 10 / 2)
  EXPECT_EQ(v.capacity(), 15);
  EXPECT_EQ(v.size(), 10);
  EXPECT_NE(v.data(), old_block);
  EXPECT_EQ(current(0), 120u);
  // The new 120-byte block is counted while the old 80 bytes still are, since the elements must be
  // carried over before the old block goes: 80 + 120 = 200.
  EXPECT_EQ(peak(0), 200u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 16, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], i * 1.5);

  v.reserve(16);  // the step is taken from the size, not the capacity: max(16, 15)
  EXPECT_EQ(v.capacity(), 16);
  EXPECT_EQ(current(0), 128u);
}

TEST_F(Resource_usage, aligned_vector_copies_moves_and_destruction_balance_the_counter) {
  {
    Column empty;
    Column empty_copy(empty);
    EXPECT_EQ(empty_copy.data(), nullptr);
    EXPECT_EQ(current(0), 0u);

    Column v;
    v.reserve(15);
    v.resize(10);
    for (int i = 0; i < 10; ++i) v[i] = -i;
    // A copy allocates for the size, not the capacity: 10 doubles take 80 bytes beside the 120 of
    // v, hence 200.
    Column copy(v);
    EXPECT_EQ(copy.size(), 10);
    EXPECT_EQ(copy.capacity(), 10);
    EXPECT_NE(copy.data(), v.data());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(copy[i], -i);
    EXPECT_EQ(current(0), 200u);

    // Moving hands over the block itself, so the counter stays put and the source is left null and
    // empty.
    Column moved(std::move(copy));
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(moved.size(), 10);
    EXPECT_EQ(current(0), 200u);

    moved = v;  // copy assignment: the old block goes, a copy of 10 comes
    EXPECT_EQ(current(0), 200u);
    // Moving in an empty vector releases the 80 bytes held so far and leaves only the 120 of v.
    moved = std::move(empty_copy);
    EXPECT_EQ(current(0), 120u);
    EXPECT_TRUE(moved.empty());
  }
  EXPECT_EQ(current(0), 0u);
  // The peak comes from the copy assignment, where the new copy is counted before the old block is
  // released: 120 + 80 + 80.
  EXPECT_EQ(peak(0), 280u);
}

TEST_F(Resource_usage, failed_allocation_leaves_vector_and_counter_unchanged) {
  using Big = hv::aligned_vector<std::array<char, 1 << 20>, 16, true, true>;
  // Elements of 1 MiB let an int capacity ask for more memory than can be had. The failed request
  // must not show even in the peak.
  Big v;
  v.reserve(2);
  EXPECT_EQ(current(0), 2u << 20);
  const auto* block = v.data();
  EXPECT_THROW(v.reserve(INT_MAX), std::bad_alloc);  // 2^51 bytes
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(v.capacity(), 2);
  EXPECT_EQ(current(0), 2u << 20);
  EXPECT_EQ(peak(0), 2u << 20);
}

TEST_F(Resource_usage, release_uncounts_the_bytes) {
  hv::add_resource_usage(0, 100);
  auto* block = static_cast<double*>(::operator new(64, std::align_val_t(16)));
  // The size is in bytes, and release takes over the block, so the test does not free it. A null
  // block still uncounts its bytes: 100 - 64 - 16 = 20.
  Column::release(block, 64, true);
  Column::release(nullptr, 16, true);
  EXPECT_EQ(current(0), 20u);
}

TEST_F(Resource_usage, uncounted_vector_leaves_the_counter_alone) {
  // With both flags false, the 400 bytes of storage must not appear in the counter, while the
  // 32-byte alignment still holds.
  hv::aligned_vector<float, 32, false, false> v;
  v.resize(100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 32, 0u);
  EXPECT_EQ(current(0), 0u);
}

}  // namespace
