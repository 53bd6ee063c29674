#pragma once
// The variable fetches of whole-column evaluation, with what a fetch over one row list can
// decide once: whether the listed view rows are one run of consecutive data-set rows. The
// column entry works this out once per evaluation and hands it to every leaf of the tree.

#include "math/column/column_rows.hpp"
#include "math/kernels/constant_results.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace math::column {

struct Row_plan {
  // The listed view rows map to data-set rows first_row, first_row + 1, ... of the series.
  bool consecutive = false;
  std::int64_t first_row = 0;
  // Otherwise, when every listed row lies in the view: the data-set row of each entry, all
  // from 0 to last_row (null when some entry lies outside).
  const std::int32_t* data_rows = nullptr;
  std::int64_t last_row = -1;
};

// Works out the plan for rows[0 .. n) of view series k; never reads out of range. With
// `mapped`, a list that is not one run has its data-set rows written there.
Row_plan plan_rows(const Data_set_view& view, std::int32_t k, const std::int32_t* rows, std::size_t n,
                   std::vector<std::int32_t>* mapped = nullptr);

// `out` becomes stored with n elements: element i is the view's value of data-set column v at
// view row rows[i] of series k, by the view's value rule, rounded once to T.
template <class T>
void fetch_view_column(const Data_set_view& view, std::int32_t k, const std::int32_t* rows, std::size_t n,
                       std::int32_t v, const Row_plan& plan, Vec<T>& out);

// The stored values of data-set column v for the n rows of a consecutive plan, when they are
// exactly what the view hands out for those rows (the stored-values flag, or no cache, no
// normalisation and, when check_missing, no missing value among them); else null.
const double* stored_stretch(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan,
                             std::size_t n, bool check_missing);

// The float mirror of the same stretch, when the data set is prepared and its mirror holds
// column v as stored now: each element is the stored value rounded to float, as the float
// fetch hands it out; else null.
const float* mirrored_stretch(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan,
                              std::size_t n);

// For a plan that lists every row's data-set row: the first n elements of `into` (which keeps
// any greater length) become the stored values of column v at those n rows, and the answer is
// whether they are exactly what the view hands out for them (as for stored_stretch, with the
// missing-value check always made); false leaves `into` unspecified.
bool gather_stored(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan, std::size_t n,
                   std::vector<double>& into);

// As gather_stored, from the float mirror of a prepared data set into floats: false when the
// data set is not prepared or its mirror does not hold column v as stored now.
bool gather_mirrored(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan,
                     std::size_t n, std::vector<float>& into);

// `out` becomes stored with one element per listed row: the stored value of column v of the
// series at that row, rounded once to T; NaN for a row outside the series or column v.
template <class T>
void fetch_series_column(const Data_series& columns, const std::vector<std::int32_t>& rows, std::int32_t v,
                         Vec<T>& out);

// 1 when x is an infinity or a NaN (every exponent bit set): a value the view repairs. Tested on
// the high 32 bits so that the loops using it vectorise with the baseline instruction set.
inline std::uint32_t non_finite(double x) {
  constexpr std::uint32_t exponent = 0x7ff00000u;
  const auto high = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
  return (high & exponent) == exponent;
}

// `out` becomes stored with n elements (contents unspecified: elements it gains are unset, so
// the caller writes all n), reusing its buffer.
template <class T>
inline void make_stored(Vec<T>& out, std::size_t n) {
  out.count = 0;
  out.data.resize(n);
}

// `out` becomes the broadcast of `value` over `count` rows, keeping its buffer.
template <class T>
inline void broadcast_into(Vec<T>& out, std::int64_t count, T value) {
  out.count = count;
  out.value = value;
  out.data.clear();
}

// The NaN broadcast over the row list, in either element type.
inline void nan_broadcast(const Index<Vec<double>>& rows, Vec<double>& out) { kernel_nan_double(rows, out); }
inline void nan_broadcast(const Index<Vec<float>>& rows, Vec<float>& out) { kernel_nan_float(rows, out); }

}  // namespace math::column
