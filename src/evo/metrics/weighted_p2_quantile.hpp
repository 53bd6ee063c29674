#pragma once
// A one-pass estimate of a weighted quantile in constant memory: Boost.Accumulators'
// weighted P-square estimator, kept behind this header so that only weighted_p2_quantile.cpp
// compiles the library. The estimate depends on the order of the samples. Until the estimator
// has the five samples its markers start from, the value is the exact weighted quantile of
// the samples so far (0 with none or with no positive weight): what the estimator holds
// before then is one of its stored samples, not an estimate. Every sample is taken as given,
// NaN included: callers that must not be fooled by NaN check their samples first.

#include <array>
#include <cstddef>
#include <utility>

namespace evo {

class Weighted_p2_quantile {
 public:
  explicit Weighted_p2_quantile(double probability = 0.5);
  ~Weighted_p2_quantile();
  Weighted_p2_quantile(const Weighted_p2_quantile&) = delete;
  Weighted_p2_quantile& operator=(const Weighted_p2_quantile&) = delete;

  void add(double sample, double weight);
  double value() const;

 private:
  // The estimator itself lives here rather than on the heap, so that a metric call does not
  // allocate; its size is checked where it is built.
  static constexpr std::size_t storage_size = 192;
  alignas(double) unsigned char storage_[storage_size];
  static constexpr std::size_t marker_count = 5;
  double probability_;
  std::size_t count_ = 0;
  // The first samples with their weights, until the estimator has its markers.
  std::array<std::pair<double, double>, marker_count> first_{};
};

}  // namespace evo
