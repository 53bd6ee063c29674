/*
 * Estimates one quantile of a weighted stream with Boost's weighted P-square accumulator, and
 * computes it exactly while fewer than marker_count samples have come. Each added sample goes to
 * the estimator, and the first few are also kept aside; value() chooses between the two by the
 * count.
 */
#include "evo/metrics/weighted_p2_quantile.hpp"

#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/stats.hpp>
#include <boost/accumulators/statistics/weighted_p_square_quantile.hpp>

#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <new>

namespace evo {
namespace {

namespace acc = boost::accumulators;
using Estimator = acc::accumulator_set<double, acc::stats<acc::tag::weighted_p_square_quantile>, double>;

}  // namespace

Weighted_p2_quantile::Weighted_p2_quantile(double probability) : probability_(probability) {
  static_assert(sizeof(Estimator) <= storage_size, "the estimator outgrew its storage");
  static_assert(alignof(Estimator) <= alignof(double), "the estimator needs a stricter alignment");
  // The estimator is built in the object's own raw bytes, so the destructor has to end its life by
  // hand.
  new (storage_) Estimator(acc::quantile_probability = probability);
}

Weighted_p2_quantile::~Weighted_p2_quantile() { std::launder(reinterpret_cast<Estimator*>(storage_))->~Estimator(); }

void Weighted_p2_quantile::add(double sample, double weight) {
  if (count_ < marker_count) first_[count_] = {sample, weight};
  // Counts each call, whatever the weight, so samples of weight 0 also bring the switch to the
  // estimator nearer.
  ++count_;
  (*std::launder(reinterpret_cast<Estimator*>(storage_)))(sample, acc::weight = weight);
}

double Weighted_p2_quantile::value() const {
  if (count_ < marker_count) {
    // The exact weighted quantile: the first sample, in order, whose cumulative weight passes
    // p times the total; where it meets that share exactly, the mean with the next sample.
    std::array<std::pair<double, double>, marker_count> held = first_;
    const auto end = held.begin() + static_cast<std::ptrdiff_t>(count_);
    // NaN samples sort last; a plain less-than on NaN would break the ordering std::sort requires.
    std::sort(held.begin(), end, [](const auto& a, const auto& b) { return math::nan_last_less(a.first, b.first); });
    double total = 0;
    for (auto it = held.begin(); it != end; ++it)
      if (it->second > 0) total += it->second;
    // Covers both no samples and none with a positive weight.
    if (!(total > 0)) return 0.0;
    const double share = probability_ * total;
    double cumulative = 0;
    for (auto it = held.begin(); it != end; ++it) {
      if (!(it->second > 0)) continue;
      cumulative += it->second;
      // Samples 10 and 20 with weights 1 and 3 total 4. For p = 0.5 the share is 2, passed at 20;
      // for p = 0.25 it is 1, met exactly at 10, giving 15.
      if (cumulative < share) continue;
      if (cumulative > share) return it->first;
      for (auto next = it + 1; next != end; ++next)
        if (next->second > 0) return (it->first + next->first) / 2;
      return it->first;
    }
    return held[0].first;
  }
  return acc::weighted_p_square_quantile(*std::launder(reinterpret_cast<const Estimator*>(storage_)));
}

}  // namespace evo
