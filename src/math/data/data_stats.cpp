#include "math/data/data_stats.hpp"

#include "math/data/binary_stream.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

namespace math {
namespace {

bool is_finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The rules of the record, over the n values at v, which are reordered in place.
Data_stats stats_of_values(double* v, std::size_t n) {
  // Set the values that are not finite aside at the end, scanning from the last element; the
  // element swapped in comes from behind the scan position and has been looked at already.
  std::size_t finite = n;
  double zeros = 0.0;
  double non_finite = 0.0;
  for (std::size_t i = n; i-- > 0;) {
    if (is_finite(v[i])) {
      if (v[i] == 0.0) zeros += 1.0;
    } else {
      std::swap(v[i], v[finite - 1]);
      --finite;
      non_finite += 1.0;
    }
  }
  const std::size_t e = finite;
  Data_stats r;
  if (e == 0) return r;  // the counts are dropped with everything else

  // Only finite values remain, so the plain order is total here.
  std::sort(v, v + e);

  // The sums run on the values times a power of two, 1 unless a sum or the variance would
  // overflow although the mean or the deviation does not (values near the largest double):
  // then the pass is repeated on coarser values, which powers of two scale exactly.
  struct Moments {
    double sum = 0.0;
    double variance = 0.0;
    double distinct = 0.0;
  };
  const auto moments = [&](double f) {
    Moments m;
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = 0; k < e; ++k) {
      if (v[k] != previous) m.distinct += 1.0;
      previous = v[k];
      const double x = v[k] * f;
      m.sum += x;
      if (k >= 1) {
        // Running population variance; the order of operations is part of the result.
        const double c = static_cast<double>(k + 1);
        const double mean = m.sum / c;
        const double d = x - mean;
        m.variance = (m.variance * static_cast<double>(k)) / c + (d * d) / static_cast<double>(k);
      }
    }
    return m;
  };
  Moments m = moments(1.0);
  Value_scale moment_values;
  while (!(is_finite(m.sum) && is_finite(m.variance)) && moment_values.can_coarsen()) {
    moment_values.coarsen();
    m = moments(moment_values.factor);
  }
  if (Value_scale::deviations_underflow(m.variance, m.sum / static_cast<double>(e))) {
    // Every value lies within 2^-480 of a mean below 2^-400: times 2^600 none overflows.
    moment_values.magnify();
    m = moments(moment_values.factor);
  }

  const std::size_t q1 = e / 4;
  const std::size_t q3 = (3 * e) / 4;
  const auto interquartile_sum = [&](double f) {
    double sum = 0.0;
    for (std::size_t k = q1; k < q3; ++k) sum += v[k] * f;
    return sum;
  };
  double iq_sum = interquartile_sum(1.0);
  Value_scale iq_values;
  while (!is_finite(iq_sum) && iq_values.can_coarsen()) {
    iq_values.coarsen();
    iq_sum = interquartile_sum(iq_values.factor);
  }
  const double iq_count = static_cast<double>(q3 - q1);

  r.min = v[0];
  r.max = v[e - 1];
  r.mean = unscaled_within_range(m.sum / static_cast<double>(e), moment_values.exponent);
  r.median = v[e / 2];
  r.sd = unscaled_within_range(std::sqrt(m.variance), moment_values.exponent);
  r.iqm = unscaled_within_range(iq_sum / iq_count, iq_values.exponent);  // 0 / 0 for a single value: NaN
  r.iqr = v[q3] - v[q1];
  r.distinct = m.distinct;
  r.nans = non_finite;
  r.zeros = zeros;
  const bool zero_or_one = r.min == 0.0 || r.min == 1.0;
  const bool is_boolean = (m.distinct == 1.0 && zero_or_one) ||
                          (m.distinct == 2.0 && r.min == 0.0 && r.max == 1.0);
  r.datatype = is_boolean ? Data_stats::boolean_type : Data_stats::numeric_type;
  return r;
}

}  // namespace

Data_stats compute_data_stats(hv::aligned_vector<double> column) {
  const std::size_t n = static_cast<std::size_t>(column.size());
  return stats_of_values(column.data(), n);
}

namespace {

constexpr std::size_t record_bytes = 84;

// The record form: nine doubles (nans before distinct), datatype as i32, then zeros.
std::array<unsigned char, record_bytes> record_form(const Data_stats& s) {
  std::array<unsigned char, record_bytes> out{};
  std::size_t at = 0;
  const auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at++] = static_cast<unsigned char>(v >> (8 * i));
  };
  for (double v : {s.min, s.max, s.mean, s.median, s.sd, s.iqm, s.iqr, s.nans, s.distinct}) {
    put(std::bit_cast<std::uint64_t>(v), 8);
  }
  put(static_cast<std::uint32_t>(s.datatype), 4);
  put(std::bit_cast<std::uint64_t>(s.zeros), 8);
  return out;
}

}  // namespace

bool Data_stats::operator==(const Data_stats& other) const {
  return record_form(*this) == record_form(other);
}

void Data_stats::write_binary(std::ostream& os) const {
  const auto bytes = record_form(*this);
  os.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Data_stats::read_binary(std::istream& is, std::uint32_t version) {
  using namespace binary_io;
  for (double* v : {&min, &max, &mean, &median, &sd, &iqm, &iqr}) *v = read_f64(is);
  if (version >= 2) {
    nans = read_f64(is);
    distinct = read_f64(is);
  }
  if (version >= 3) datatype = read_i32(is);
  if (version >= 4) zeros = read_f64(is);
}

}  // namespace math
