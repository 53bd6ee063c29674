#include "evo/metrics/weighted_p2_quantile.hpp"

#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/stats.hpp>
#include <boost/accumulators/statistics/weighted_p_square_quantile.hpp>

#include <new>

namespace evo {
namespace {

namespace acc = boost::accumulators;
using Estimator = acc::accumulator_set<double, acc::stats<acc::tag::weighted_p_square_quantile>, double>;

}  // namespace

Weighted_p2_quantile::Weighted_p2_quantile(double probability) {
  static_assert(sizeof(Estimator) <= storage_size, "the estimator outgrew its storage");
  static_assert(alignof(Estimator) <= alignof(double), "the estimator needs a stricter alignment");
  new (storage_) Estimator(acc::quantile_probability = probability);
}

Weighted_p2_quantile::~Weighted_p2_quantile() { std::launder(reinterpret_cast<Estimator*>(storage_))->~Estimator(); }

void Weighted_p2_quantile::add(double sample, double weight) {
  (*std::launder(reinterpret_cast<Estimator*>(storage_)))(sample, acc::weight = weight);
}

double Weighted_p2_quantile::value() const {
  return acc::weighted_p_square_quantile(*std::launder(reinterpret_cast<const Estimator*>(storage_)));
}

}  // namespace evo
