// Training and validation split: masks from row counts, the views filled from a split, and
// the method names.

#include "math/data/data_split.hpp"

#include "view_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace {

using namespace plx_test;
using math::Data_set_view;
using Masks = math::Data_set::Split_mask_series;

// A series of n rows in one column, without weights.
math::Data_series rows_series(std::int32_t n) {
  math::Data_series s;
  // The column is added even for n = 0. rows_series(0) is thus a series with one column and no
  // rows, whereas a default Data_series has no column at all.
  s.x.emplace_back();
  for (std::int32_t r = 0; r < n; ++r) s.x[0].push_back(r);
  return s;
}

// Turns text into a mask, character i for row i. Anything other than '1' leaves the bit clear, and
// an empty text gives an empty mask.
std::vector<bool> bits(const std::string& text) {
  std::vector<bool> out;
  for (char c : text) out.push_back(c == '1');
  return out;
}

std::size_t count(const std::vector<bool>& mask) { return std::size_t(std::count(mask.begin(), mask.end(), true)); }

TEST(Data_split, row_counts_take_the_first_rows_for_training_and_the_last_for_validation) {
  struct Case {
    std::int32_t a, b;
    const char* training;
    const char* validation;
  };
  // With N = 10 rows, row r trains when r < a and validates when r >= N - b. For 6 and 6 these are
  // rows 0 to 5 and rows 4 to 9, so rows 4 and 5 are in both parts. Counts above 10 select every
  // row; counts of 0 or less select none.
  const Case cases[] = {
      {6, 6, "1111110000", "0000111111"},
      {10, 10, "1111111111", "1111111111"},
      {50, 11, "1111111111", "1111111111"},
      {0, 3, "0000000000", "0000000111"},
      {4, 0, "1111000000", "0000000000"},
      {-1, INT_MIN, "0000000000", "0000000000"},  // no overflow in N - b
  };
  const math::Data_set ds = data_set({rows_series(10)}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    const auto split = ds.random_split_masks(c.a, c.b, false);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].in_training, bits(c.training));
    EXPECT_EQ(split[0].in_validation, bits(c.validation));
  }
}

TEST(Data_split, the_shuffle_is_the_seed_1_swap_shuffle_over_all_rows) {
  // Worked out from the generator: state 0x1330E, step x * 0x5DEECE66D + 11 mod 2^48, draw
  // (x >> 17) / (2^31 / (hi - lo + 1)) with rejection, swap P[d] with P[draw(d, 9)]. This
  // gives P = 0 5 8 1 7 3 6 9 4 2.
  const math::Data_set ds = data_set({rows_series(10)}, false);
  const auto split = ds.random_split_masks(6, 6, true);
  ASSERT_EQ(split.size(), 1u);
  // P gives the rank of each row and is not a list of rows to take: row r trains when P[r] < 6 and
  // validates when P[r] >= 4. Row 2 has rank 8 and only validates, row 3 has rank 1 and only
  // trains. Taking the first six entries of P as row numbers would give another mask.
  EXPECT_EQ(split[0].in_training, bits("1101010011"));
  EXPECT_EQ(split[0].in_validation, bits("0110101110"));
  // Six and six out of ten rows must share two: the rows with ranks 4 and 5, which are rows 8 and
  // 1.
  std::size_t both = 0;
  for (std::size_t r = 0; r < 10; ++r) both += split[0].in_training[r] && split[0].in_validation[r];
  EXPECT_EQ(both, 2u);
  // A repeated call must give the same split, so no generator state may carry over from the first
  // one.
  const auto again = ds.random_split_masks(6, 6, true);
  EXPECT_EQ(again[0].in_training, split[0].in_training);
  EXPECT_EQ(again[0].in_validation, split[0].in_validation);
}

TEST(Data_split, rows_are_numbered_across_series) {
  // Rows 0 to 2 are in series 0, rows 3 and 4 in series 2. Four training rows therefore fill
  // series 0 and take one row of series 2. The series without columns still gets an entry, so that
  // entry i belongs to series i.
  const math::Data_set ds = data_set({rows_series(3), math::Data_series(), rows_series(2)}, false);
  const auto plain = ds.random_split_masks(4, 0, false);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].in_training, bits("111"));
  EXPECT_TRUE(plain[1].in_training.empty() && plain[1].in_validation.empty());  // no columns: no rows
  EXPECT_EQ(plain[2].in_training, bits("10"));

  // Which series the drawn rows fall into is left open here. Only the totals over both are fixed,
  // 2 and 4 out of 5 rows.
  const auto shuffled = ds.random_split_masks(2, 4, true);
  EXPECT_EQ(count(shuffled[0].in_training) + count(shuffled[2].in_training), 2u);
  EXPECT_EQ(count(shuffled[0].in_validation) + count(shuffled[2].in_validation), 4u);
  EXPECT_TRUE(math::Data_set().random_split_masks(1, 1, true).empty());
}

struct Filled {
  Data_set_view training;
  Data_set_view validation;
};

// Both views start out showing all of ds, so whatever the tests find missing was taken away by the
// split. The views point to ds, which must outlive the result.
Filled fill(const math::Data_set& ds, const std::vector<Masks>& split, bool keep_all_rows) {
  Filled f{Data_set_view(ds), Data_set_view(ds)};
  ds.fill_training_and_validation_views(f.training, f.validation, split, keep_all_rows);
  return f;
}

TEST(Data_split, views_take_the_rows_of_their_part_with_the_stored_weights) {
  const math::Data_set ds = data_set(
      {series({0.5, 0, 2}, {{1, 2, 3}}), series({}, {{4, 5}}), series({}, {{6}}), rows_series(0)}, false);
  // The fourth entry belongs to the series without rows. The fifth has no series to go with and
  // must be ignored.
  const std::vector<Masks> split = {
      {bits("101"), bits("011")}, {bits("11"), bits("00")}, {bits("0"), bits("0")}, {{}, {}}, {bits("1"), bits("1")}};

  // Without keep_all_rows a view lists just the rows whose bit is set and drops a series that has
  // none. Series 2 is therefore in neither view.
  const Filled off = fill(ds, split, false);
  EXPECT_EQ(off.training.series, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(off.training.rows, (std::vector<std::vector<std::int32_t>>{{0, 2}, {0, 1}}));
  EXPECT_EQ(off.training.weights, (std::vector<std::vector<double>>{{0.5, 2}, {1, 1}}));
  EXPECT_EQ(off.validation.series, (std::vector<std::int32_t>{0}));  // series 1 trains only
  EXPECT_EQ(off.validation.rows, (std::vector<std::vector<std::int32_t>>{{1, 2}}));
  EXPECT_EQ(off.validation.weights, (std::vector<std::vector<double>>{{0, 2}}));  // a stored 0 stays

  // With keep_all_rows both views list the same rows and the split moves into the weights: a row
  // outside its part weighs 0. In validation, series 0 goes from {0.5, 0, 2} to {0, 0, 2}, where
  // the second 0 is the stored weight. The series without rows stays out even now.
  const Filled on = fill(ds, split, true);
  for (const Data_set_view* view : {&on.training, &on.validation}) {
    EXPECT_EQ(view->series, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(view->rows, (std::vector<std::vector<std::int32_t>>{{0, 1, 2}, {0, 1}, {0}}));
  }
  EXPECT_EQ(on.training.weights, (std::vector<std::vector<double>>{{0.5, 0, 2}, {1, 1}, {0}}));
  EXPECT_EQ(on.validation.weights, (std::vector<std::vector<double>>{{0, 0, 2}, {0, 0}, {0}}));
}

TEST(Data_split, a_short_split_counts_the_missing_bits_as_clear) {
  const math::Data_set ds = data_set({series({}, {{1, 2, 3}}), series({}, {{4, 5}})}, false);
  const std::vector<std::vector<Masks>> splits = {
      {{bits("111"), bits("111")}},                      // one entry for two series
      {{bits("1"), bits("01")}, {bits(""), bits("1")}},  // masks shorter than their series
  };
  const Filled one_entry = fill(ds, splits[0], false);
  EXPECT_EQ(one_entry.training.series, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(one_entry.validation.series, (std::vector<std::int32_t>{0}));

  // Series 0 trains on row 0 and validates on row 1; its row 2 lies beyond both masks and is in
  // neither part. Series 1 has an empty training mask and so appears only in validation.
  const Filled short_masks = fill(ds, splits[1], false);
  EXPECT_EQ(short_masks.training.rows, (std::vector<std::vector<std::int32_t>>{{0}}));
  EXPECT_EQ(short_masks.validation.series, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(short_masks.validation.rows, (std::vector<std::vector<std::int32_t>>{{1}, {0}}));

  // Series 1 has no entry in this split, yet its rows are kept, with weight 0.
  const Filled kept = fill(ds, splits[0], true);
  EXPECT_EQ(kept.training.weights, (std::vector<std::vector<double>>{{1, 1, 1}, {0, 0}}));
}

TEST(Data_split, filled_views_are_refreshed_with_their_options) {
  const math::Data_set ds = data_set({series({}, {{1, 2, 3, 4}})});
  Data_set_view training(ds);
  Data_set_view validation(ds);
  const std::string hash = training.hash;
  // Of four rows, the first three train and the last two validate, so row 2 is in both. The new
  // hash shows that filling a view also refreshes it.
  ds.fill_training_and_validation_views(training, validation, ds.random_split_masks(3, 2, false), false);
  EXPECT_NE(training.hash, hash);
  EXPECT_EQ(training.rows, (std::vector<std::vector<std::int32_t>>{{0, 1, 2}}));
  EXPECT_EQ(validation.rows, (std::vector<std::vector<std::int32_t>>{{2, 3}}));
}

TEST(Data_split, method_names) {
  const char* names[] = {"equal", "extrapolate", "custom"};
  // An id is the position of its name in this list, and the two functions must undo each other.
  for (int id = 0; id < 3; ++id) {
    EXPECT_EQ(math::data_splitting_method_name(id), names[id]);
    EXPECT_EQ(math::data_splitting_method_from_name(names[id]), id);
  }
  for (int id : {-1, 3}) {
    try {
      math::data_splitting_method_name(id);
      FAIL() << id;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid data splitting method");
    }
  }
  // Names match only as a whole and with the same case, and a null pointer has to end in the
  // exception too. The cast gives all elements the type const char*; with a bare nullptr the type
  // of the list could not be deduced.
  for (const char* name : {"Equal", "equal ", "", "custo", static_cast<const char*>(nullptr)}) {
    EXPECT_THROW(math::data_splitting_method_from_name(name), std::runtime_error) << (name ? name : "null");
  }
}

}  // namespace
