// Training and validation split: masks from row counts, and the training and validation views
// filled from a split.

#include "math/data/data_split.hpp"

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "utility/random.hpp"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace math {

namespace {

// The position in this array is the method id, so reordering the names changes what both
// conversions return.
constexpr std::array<const char*, 3> method_names = {"equal", "extrapolate", "custom"};

std::runtime_error invalid_method() { return std::runtime_error("Invalid data splitting method"); }

// The first column's length stands for the whole series; a series without columns has no rows.
std::int32_t row_count(const Data_series& s) { return s.x.empty() ? 0 : s.x[0].size(); }

// A row past the end of the mask counts as not selected, so a short or empty mask is allowed.
bool bit(const std::vector<bool>& mask, std::int32_t r) {
  return static_cast<std::size_t>(r) < mask.size() && mask[r];
}

// The three tables of one view, built series by series.
struct View_tables {
  std::vector<std::int32_t> series;
  std::vector<std::vector<std::int32_t>> rows;
  std::vector<std::vector<double>> weights;

  void open(std::int32_t s) {
    series.push_back(s);
    rows.emplace_back();
    weights.emplace_back();
  }
  void add(std::int32_t r, double w) {
    rows.back().push_back(r);
    weights.back().push_back(w);
  }
  // Call once after the last add of a series: one that received no rows is taken out of all three
  // tables, which keeps them the same length.
  void close() {
    if (!rows.back().empty()) return;
    series.pop_back();
    rows.pop_back();
    weights.pop_back();
  }
};

}  // namespace

std::string data_splitting_method_name(int method) {
  if (method < 0 || static_cast<std::size_t>(method) >= method_names.size()) throw invalid_method();
  return method_names[method];
}

int data_splitting_method_from_name(const char* name) {
  if (name != nullptr) {
    for (std::size_t i = 0; i < method_names.size(); ++i) {
      if (std::strcmp(name, method_names[i]) == 0) return static_cast<int>(i);
    }
  }
  throw invalid_method();
}

// Rows are numbered through all series in order; the first a go to training and the last b to
// validation. With series of 6 and 4 rows, a = 7 and b = 4, training gets 0 to 6 and validation 6
// to 9, so row 6 is in both. When a + b is below the total, the rows between are in neither.
std::vector<Data_set::Split_mask_series> Data_set::random_split_masks(std::int32_t a, std::int32_t b,
                                                                      bool shuffle) const {
  std::vector<Split_mask_series> split(series.size());
  std::int64_t total = 0;
  for (std::size_t s = 0; s < series.size(); ++s) {
    const std::int32_t n = row_count(series[s]);
    split[s].in_training.assign(n, false);
    split[s].in_validation.assign(n, false);
    total += n;
  }
  // In 64 bits: N - b overflows for the most negative b.
  const std::int64_t first_validation = total - std::int64_t(b);
  auto training = [&](std::int64_t g) { return g < a; };
  auto validation = [&](std::int64_t g) { return g >= first_validation; };

  std::vector<std::int64_t> order;
  if (shuffle && total > 0) {
    order.resize(static_cast<std::size_t>(total));
    for (std::int64_t g = 0; g < total; ++g) order[g] = g;
    hv::Random_state state;  // seed 1, fresh for every call
    const int last = static_cast<int>(total - 1);
    // Swaps keep the order a permutation, so shuffling changes which rows are selected but not how
    // many.
    for (int d = 0; d <= last; ++d) {
      const int r = hv::random_int(state, d, last);
      std::swap(order[d], order[r]);
    }
  }

  std::int64_t g = 0;
  for (Split_mask_series& masks : split) {
    for (std::size_t r = 0; r < masks.in_training.size(); ++r, ++g) {
      // Both tests use the same shuffled number, so an overlap or gap between the two ranges keeps
      // its size.
      const std::int64_t source = order.empty() ? g : order[g];
      masks.in_training[r] = training(source);
      masks.in_validation[r] = validation(source);
    }
  }
  return split;
}

void Data_set::fill_training_and_validation_views(Data_set_view& training, Data_set_view& validation,
                                                  const std::vector<Split_mask_series>& split,
                                                  bool keep_all_rows) const {
  // Stands in for series beyond the end of the split: their rows are in neither set.
  static const Split_mask_series no_masks;
  View_tables train;
  View_tables valid;
  for (std::size_t s = 0; s < series.size(); ++s) {
    const Data_series& source = series[s];
    const Split_mask_series& masks = s < split.size() ? split[s] : no_masks;
    train.open(static_cast<std::int32_t>(s));
    valid.open(static_cast<std::int32_t>(s));
    const std::int32_t n = row_count(source);
    const bool weighted = !source.w.empty();
    for (std::int32_t r = 0; r < n; ++r) {
      // Rows without a stored weight count fully.
      const double w = weighted && r < source.w.size() ? source.w[r] : 1.0;
      const bool in_training = bit(masks.in_training, r);
      const bool in_validation = bit(masks.in_validation, r);
      // Keeping all rows marks the unselected ones by weight 0 instead of leaving them out. For
      // mask 1, 0, 1 and weights 2, 3, 4 the view holds rows 0, 1, 2 with weights 2, 0, 4;
      // otherwise rows 0, 2 with 2, 4.
      if (keep_all_rows) {
        train.add(r, in_training ? w : 0.0);
        valid.add(r, in_validation ? w : 0.0);
      } else {
        if (in_training) train.add(r, w);
        if (in_validation) valid.add(r, w);
      }
    }
    train.close();
    valid.close();
  }
  training.set_rows(std::move(train.series), std::move(train.rows), std::move(train.weights));
  validation.set_rows(std::move(valid.series), std::move(valid.rows), std::move(valid.weights));
}

}  // namespace math
