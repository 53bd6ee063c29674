// Variable columns over a data-set view and over a data series.
//
// Half of the nodes of a typical candidate are variables, so the fetch decides once per call
// everything that does not change from row to row: the series' columns, whether the data set
// hands out stored values, whether the view has cached values or normalises the variable, and
// whether the rows form one run of consecutive data-set rows. The common case then is one
// plain copy of a stretch of the column that also notes whether any value is missing; those are
// repaired in a second pass, only where they occur, so every value is exactly what the view's lookup gives.

#include "math/column/column_fetch.hpp"
#include "math/data/data_set_view.hpp"
#include "math/kernels/isa_clones.hpp"
#include "math/row/op_formulas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace math::column {

namespace {

// The stored columns view series k reads, or null when the view has no such series.
struct Series_columns {
  const Data_series* data = nullptr;
  std::int32_t s = 0;
  const std::vector<std::int32_t>* map = nullptr;
};

Series_columns series_columns(const Data_set_view& view, std::int32_t k) {
  Series_columns c;
  if (k < 0 || static_cast<std::size_t>(k) >= view.rows.size() ||
      static_cast<std::size_t>(k) >= view.series.size() || view.data_set == nullptr)
    return c;
  const std::int32_t s = view.series[k];
  if (s < 0 || static_cast<std::size_t>(s) >= view.data_set->series.size()) return c;
  c.data = &view.data_set->series[s];
  c.s = s;
  c.map = &view.rows[k];
  return c;
}

// Whether a[i] == base + i for every i < n (wrapping arithmetic, so any input is safe). With AVX-512
// and AVX2 variants chosen at run time; the answer is the same.
// The expected value runs in 32 bits beside the index: derived from the 64-bit index, it would
// make the vector loop carry 64-bit lanes and repack them every step.
PLX_ISA_CLONES bool is_run(const std::int32_t* a, std::size_t n, std::int64_t base) {
  std::uint32_t differ = 0;
  std::uint32_t expected = static_cast<std::uint32_t>(base);
  for (std::size_t i = 0; i < n; ++i, ++expected) differ |= static_cast<std::uint32_t>(a[i]) - expected;
  return differ == 0;
}

// Whether a[i] == base_a + i and b[i] == base_b + i for every i < n: is_run of both, in one
// pass (a view's row list and the data-set rows it maps to).
PLX_ISA_CLONES bool are_runs(const std::int32_t* a, std::int64_t base_a, const std::int32_t* b, std::int64_t base_b,
                             std::size_t n) {
  std::uint32_t differ = 0;
  std::uint32_t expected_a = static_cast<std::uint32_t>(base_a);
  std::uint32_t expected_b = static_cast<std::uint32_t>(base_b);
  for (std::size_t i = 0; i < n; ++i, ++expected_a, ++expected_b)
    differ |= (static_cast<std::uint32_t>(a[i]) - expected_a) | (static_cast<std::uint32_t>(b[i]) - expected_b);
  return differ == 0;
}

// With AVX-512 and AVX2 variants chosen at run time; the answer is the same.
PLX_ISA_CLONES std::uint32_t any_non_finite(const double* x, std::size_t n) {
  std::uint32_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= non_finite(x[i]);
  return any;
}

// Whether 0 <= a[i] < len for every i < n. With AVX-512 and AVX2 variants chosen at run time.
PLX_ISA_CLONES bool all_within(const std::int32_t* a, std::size_t n, std::int64_t len) {
  // Row numbers are 32-bit: a longer column holds every one that is not negative.
  const auto bound = static_cast<std::uint32_t>(std::min<std::int64_t>(len, std::int64_t{1} << 31));
  std::uint32_t outside = 0;
  for (std::size_t i = 0; i < n; ++i) outside |= static_cast<std::uint32_t>(a[i]) >= bound;
  return outside == 0;
}

// out[i] = col[rows[i]] for every i < n. One load and one store per element: vectorised, the
// loop built each vector from single loads and lane inserts, or a gather instruction, which
// some processors run no faster than the plain loads.
// GCC is told so by its attribute; clang, which builds the fuzz targets and has no attribute of
// that name, by a loop hint.
#if defined(__clang__)
#define PLX_NO_VECTORIZE_FUNCTION
#define PLX_NO_VECTORIZE_LOOP _Pragma("clang loop vectorize(disable)")
#else
#define PLX_NO_VECTORIZE_FUNCTION __attribute__((optimize("no-tree-vectorize")))
#define PLX_NO_VECTORIZE_LOOP
#endif
PLX_NO_VECTORIZE_FUNCTION void gather_floats(float* __restrict__ out, const float* __restrict__ col,
                                             const std::int32_t* rows, std::size_t n) {
  PLX_NO_VECTORIZE_LOOP
  for (std::size_t i = 0; i < n; ++i) out[i] = col[rows[i]];
}
#undef PLX_NO_VECTORIZE_FUNCTION
#undef PLX_NO_VECTORIZE_LOOP

// The iterator over the stored values col[rows[i]] rounded to T, for a vector's assign: the
// elements are written once, without the zero-fill of a resize first.
template <class T>
class Gathered {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;
  Gathered(const double* col, const std::int32_t* rows, std::size_t i) : col_(col), rows_(rows), i_(i) {}
  T operator*() const { return static_cast<T>(col_[rows_[i_]]); }
  Gathered& operator++() {
    ++i_;
    return *this;
  }
  Gathered operator++(int) {
    Gathered before = *this;
    ++i_;
    return before;
  }
  bool operator==(const Gathered& other) const { return i_ == other.i_; }
  difference_type operator-(const Gathered& other) const {
    return static_cast<difference_type>(i_) - static_cast<difference_type>(other.i_);
  }

 private:
  const double* col_;
  const std::int32_t* rows_;
  std::size_t i_;
};

}  // namespace

Row_plan plan_rows(const Data_set_view& view, std::int32_t k, const std::int32_t* rows, std::size_t n,
                   std::vector<std::int32_t>* mapped) {
  Row_plan plan;
  const Series_columns c = series_columns(view, k);
  if (n == 0 || c.data == nullptr) return plan;
  const std::int64_t j0 = rows[0];
  const std::int64_t m = static_cast<std::int64_t>(c.map->size());
  if (j0 >= 0 && j0 + static_cast<std::int64_t>(n) <= m) {
    // map[j0 .. j0 + n) lies in the view whether or not the rows are a run.
    const std::int32_t* map = c.map->data() + j0;
    const std::int64_t r0 = map[0];
    if (r0 >= 0 && are_runs(rows, j0, map, r0, n)) {
      plan.consecutive = true;
      plan.first_row = r0;
      return plan;
    }
  }
  if (mapped == nullptr) return plan;
  mapped->resize(n);
  std::int32_t* out = mapped->data();
  const std::int32_t* map = c.map->data();
  std::int32_t last = -1;
  std::uint32_t outside = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t j = rows[i];
    const bool in_view = j >= 0 && j < m;
    const std::int32_t r = in_view ? map[j] : -1;
    outside |= r < 0;
    last = std::max(last, r);
    out[i] = r;
  }
  if (outside == 0) {
    plan.data_rows = out;
    plan.last_row = last;
  }
  return plan;
}

template <class T>
void fetch_view_column(const Data_set_view& view, std::int32_t k, const std::int32_t* rows, std::size_t n,
                       std::int32_t v, const Row_plan& plan, Vec<T>& result) {
  const Series_columns c = series_columns(view, k);
  if (c.data == nullptr || c.data->x.empty() || v < 0 || static_cast<std::size_t>(v) >= c.data->x.size()) {
    result.count = 0;
    result.data.assign(n, quiet_nan<T>);
    return;
  }
  const double* col = c.data->x[v].data();
  const std::int64_t len = std::min(c.data->x[0].size(), c.data->x[v].size());
  const bool normalise = !view.data_set->prepared && view.value_mode == Data_set_view::prepared_mode &&
                         static_cast<std::size_t>(v) < view.variable_options.size() &&
                         view.variable_options[v].normalized;
  const bool cached = !view.data_set->prepared && !view.cached_values.empty();
  const bool stretch =
      !normalise && !cached && plan.consecutive && plan.first_row + static_cast<std::int64_t>(n) <= len;
  if (stretch) {
    // One stretch of the column, copied (and rounded) straight into the result's buffer.
    const double* from = col + plan.first_row;
    result.count = 0;
    result.data.assign(from, from + n);
    if (view.data_set->prepared || any_non_finite(from, n) == 0) return;
  } else {
    make_stored(result, n);
  }
  T* out = result.data.data();
  if (cached) {
    // Any cell may be cached: the lookup decides row by row.
    for (std::size_t i = 0; i < n; ++i) {
      double x;
      view.get_value(k, rows[i], v, &x);
      out[i] = static_cast<T>(x);
    }
    return;
  }
  const std::int64_t m = static_cast<std::int64_t>(c.map->size());
  const std::int32_t* map = c.map->data();
  // The data-set row of entry i, or -1 when it lies outside the view or the column.
  const auto data_row = [&](std::size_t i) -> std::int64_t {
    const std::int64_t j = rows[i];
    if (j < 0 || j >= m) return -1;
    const std::int64_t r = map[j];
    return r >= 0 && r < len ? r : -1;
  };

  if (normalise) {
    const evo::Variable_options& o = view.variable_options[v];
    const double offset = std::isfinite(o.normalized_offset_effective) ? o.normalized_offset_effective : 0.0;
    const double scale = std::isfinite(o.normalized_scale_effective) ? o.normalized_scale_effective : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t r = data_row(i);
      if (r < 0) {
        out[i] = quiet_nan<T>;
        continue;
      }
      double x = col[r];
      if (!std::isfinite(x)) x = view.repair_value(c.s, static_cast<std::int32_t>(r), v, x);
      out[i] = static_cast<T>((x - offset) / scale);
    }
    return;
  }

  // Whether some listed row holds a missing stored value; the view repairs those. A stretch
  // only gets here when it has one.
  std::uint32_t missing = 1;
  if (!stretch && plan.data_rows != nullptr && plan.last_row < len) {
    // Every listed row is in the data: a gather without tests.
    missing = 0;
    const std::int32_t* r = plan.data_rows;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = col[r[i]];
      out[i] = static_cast<T>(x);
      missing |= non_finite(x);
    }
  } else if (!stretch) {
    missing = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t r = data_row(i);
      const double x = r < 0 ? 0.0 : col[r];
      out[i] = r < 0 ? quiet_nan<T> : static_cast<T>(x);
      missing |= non_finite(x);
    }
  }
  if (view.data_set->prepared || missing == 0) return;
  // Rows outside the data stay NaN; a finite double beyond the float range stays the infinity
  // it rounds to.
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t r = data_row(i);
    if (r < 0 || !non_finite(col[r])) continue;
    out[i] = static_cast<T>(view.repair_value(c.s, static_cast<std::int32_t>(r), v, col[r]));
  }
}

const double* stored_stretch(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan,
                             std::size_t n, bool check_missing) {
  if (!plan.consecutive) return nullptr;
  const Series_columns c = series_columns(view, k);
  if (c.data == nullptr || c.data->x.empty() || v < 0 || static_cast<std::size_t>(v) >= c.data->x.size())
    return nullptr;
  const std::int64_t len = std::min(c.data->x[0].size(), c.data->x[v].size());
  if (plan.first_row + static_cast<std::int64_t>(n) > len) return nullptr;
  const double* from = c.data->x[v].data() + plan.first_row;
  if (view.data_set->prepared) return from;
  const bool normalise = view.value_mode == Data_set_view::prepared_mode &&
                         static_cast<std::size_t>(v) < view.variable_options.size() &&
                         view.variable_options[v].normalized;
  if (normalise || !view.cached_values.empty()) return nullptr;
  return check_missing && any_non_finite(from, n) != 0 ? nullptr : from;
}

const float* mirrored_stretch(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan,
                              std::size_t n) {
  if (!plan.consecutive || view.data_set == nullptr || !view.data_set->prepared) return nullptr;
  const Series_columns c = series_columns(view, k);
  if (c.data == nullptr || c.data->x.empty() || v < 0 || static_cast<std::size_t>(v) >= c.data->x.size())
    return nullptr;
  const std::int64_t len = std::min(c.data->x[0].size(), c.data->x[v].size());
  if (plan.first_row < 0 || plan.first_row + static_cast<std::int64_t>(n) > len) return nullptr;
  const float* column = view.data_set->float_mirror.column(static_cast<std::size_t>(c.s),
                                                           static_cast<std::size_t>(v), c.data->x[v]);
  return column == nullptr ? nullptr : column + plan.first_row;
}

bool gather_stored(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan, std::size_t n,
                   std::vector<double>& into) {
  if (plan.data_rows == nullptr) return false;
  const Series_columns c = series_columns(view, k);
  if (c.data == nullptr || c.data->x.empty() || v < 0 || static_cast<std::size_t>(v) >= c.data->x.size())
    return false;
  const std::int64_t len = std::min(c.data->x[0].size(), c.data->x[v].size());
  if (plan.last_row >= len) return false;
  const bool prepared = view.data_set->prepared;
  const bool normalise = view.value_mode == Data_set_view::prepared_mode &&
                         static_cast<std::size_t>(v) < view.variable_options.size() &&
                         view.variable_options[v].normalized;
  if (!prepared && (normalise || !view.cached_values.empty())) return false;
  const double* col = c.data->x[v].data();
  const std::int32_t* r = plan.data_rows;
  // Only the first n elements mean anything: a longer list is kept long, so that blocks of
  // different lengths do not zero-fill it again each time.
  if (into.size() < n) into.resize(n);
  double* out = into.data();
  std::uint32_t missing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = col[r[i]];
    out[i] = x;
    missing |= non_finite(x);
  }
  return prepared || missing == 0;
}

bool gather_mirrored(const Data_set_view& view, std::int32_t k, std::int32_t v, const Row_plan& plan,
                     std::size_t n, std::vector<float>& into) {
  if (plan.data_rows == nullptr || view.data_set == nullptr || !view.data_set->prepared) return false;
  const Series_columns c = series_columns(view, k);
  if (c.data == nullptr || c.data->x.empty() || v < 0 || static_cast<std::size_t>(v) >= c.data->x.size())
    return false;
  const std::int64_t len = std::min(c.data->x[0].size(), c.data->x[v].size());
  if (plan.last_row >= len) return false;
  const float* col =
      view.data_set->float_mirror.column(static_cast<std::size_t>(c.s), static_cast<std::size_t>(v), c.data->x[v]);
  if (col == nullptr) return false;
  // As for the doubles, a longer list is kept long.
  if (into.size() < n) into.resize(n);
  gather_floats(into.data(), col, plan.data_rows, n);
  return true;
}

template <class T>
void fetch_series_column(const Data_series& columns, const std::vector<std::int32_t>& rows, std::int32_t v,
                         Vec<T>& out) {
  const std::size_t n = rows.size();
  out.count = 0;
  if (columns.x.empty() || v < 0 || static_cast<std::size_t>(v) >= columns.x.size()) {
    out.data.assign(n, quiet_nan<T>);
    return;
  }
  // Bounded by the series' row count and by column v's own length.
  const std::int64_t len = std::min(columns.x[0].size(), columns.x[v].size());
  const double* col = columns.x[v].data();
  const std::int32_t* r = rows.data();
  // Every element is written once, into the buffer the result holds: rows that form one run
  // are one converting copy, rows that all lie in the column a gather without tests.
  if (n != 0 && all_within(r, n, len)) {
    if (is_run(r, n, r[0])) {
      out.data.assign(col + r[0], col + r[0] + static_cast<std::ptrdiff_t>(n));
    } else {
      out.data.assign(Gathered<T>(col, r, 0), Gathered<T>(col, r, n));
    }
    return;
  }
  make_stored(out, n);
  T* o = out.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t row = r[i];
    o[i] = row >= 0 && row < len ? static_cast<T>(col[row]) : quiet_nan<T>;
  }
}

template void fetch_view_column<double>(const Data_set_view&, std::int32_t, const std::int32_t*, std::size_t,
                                        std::int32_t, const Row_plan&, Vec<double>&);
template void fetch_view_column<float>(const Data_set_view&, std::int32_t, const std::int32_t*, std::size_t,
                                       std::int32_t, const Row_plan&, Vec<float>&);
template void fetch_series_column<double>(const Data_series&, const std::vector<std::int32_t>&, std::int32_t,
                                          Vec<double>&);
template void fetch_series_column<float>(const Data_series&, const std::vector<std::int32_t>&, std::int32_t,
                                         Vec<float>&);

}  // namespace math::column

namespace math {

namespace {

template <class T>
void get_column(const Data_set_view& view, std::int32_t series, const std::vector<std::int32_t>& rows,
                std::int32_t v, Vec<T>* out) {
  const std::size_t n = rows.size();
  const column::Row_plan plan = column::plan_rows(view, series, rows.data(), n);
  column::fetch_view_column(view, series, rows.data(), n, v, plan, *out);
}

}  // namespace

void Data_set_view::get_column_double(const Data_set_view& view, std::int32_t series,
                                      const std::vector<std::int32_t>& rows, std::int32_t v, Vec<double>* out) {
  get_column(view, series, rows, v, out);
}

void Data_set_view::get_column_float(const Data_set_view& view, std::int32_t series,
                                     const std::vector<std::int32_t>& rows, std::int32_t v, Vec<float>* out) {
  get_column(view, series, rows, v, out);
}

}  // namespace math
