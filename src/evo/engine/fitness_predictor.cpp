#include "evo/engine/fitness_predictor.hpp"

#include "evo/engine/trainer_set.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "math/data/data_set_view.hpp"
#include "math/series/compensated_sum.hpp"
#include "utility/hash.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace evo {

namespace {

// The row lists of the training view as the predictor operations see them.
//
// A series without a row at or above h has nothing a sample could name, so the draws and the
// wraps pass over it to the next series that has one. When every series has such a row this
// changes nothing; when none has, a predictor holds no samples at all.
struct Row_space {
  const math::Data_set_view& view;
  std::int32_t h = 0;
  std::int32_t series_count = 0;
  std::int64_t positions = 0;
  bool any_rows = false;

  explicit Row_space(const Engine_settings& settings)
      : view(*settings.training_view),
        h(std::max<std::int32_t>(0, settings.context.max_history_offset)),
        series_count(static_cast<std::int32_t>(view.series.size())) {
    for (const std::vector<std::int32_t>& list : view.rows) positions += static_cast<std::int64_t>(list.size());
    for (std::int32_t k = 0; k < series_count && !any_rows; ++k) any_rows = has_rows(k);
  }

  // |R_k|; 0 for a selected series without a row list and for a series not selected.
  std::int32_t rows(std::int32_t k) const {
    if (k < 0 || k >= series_count || static_cast<std::size_t>(k) >= view.rows.size()) return 0;
    return static_cast<std::int32_t>(view.rows[static_cast<std::size_t>(k)].size());
  }
  bool has_rows(std::int32_t k) const { return rows(k) > h; }
  // A weight of exactly zero (either sign) excludes a row; NaN does not.
  bool usable(std::int32_t k, std::int32_t r) const {
    return r >= h && r < rows(k) && view.row_weight(k, r) != 0.0;
  }
  // Inside a series with a row at or above h, between h and its last row.
  bool in_range(const Predictor_sample& s) const { return s.row >= h && s.row < rows(s.series); }
  // The series after k, cyclically, that has a row at or above h; any_rows must hold.
  std::int32_t next_with_rows(std::int32_t k) const {
    std::int32_t j = (k >= 0 && k < series_count) ? k : series_count - 1;
    do {
      j = (j + 1) % series_count;
    } while (!has_rows(j));
    return j;
  }
};

// An index draw over the series, drawn again while it lands on a series without a row at or
// above h; any_rows must hold.
std::int32_t draw_series(hv::Random_state& rng, const Row_space& space) {
  std::int32_t k = 0;
  do {
    k = hv::random_smallint(rng, 0, space.series_count - 1);
  } while (!space.has_rows(k));
  return k;
}

// A fresh row of series k, which has a row at or above h.
std::int32_t draw_row(hv::Random_state& rng, const Row_space& space, std::int32_t k) {
  return hv::random_int(rng, space.h, space.rows(k) - 1);
}

// The integer normal step: the first nonzero rounding of spread * z in ten tries, else a sign.
std::int64_t normal_step(hv::Random_state& rng, double spread) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const double e = std::floor(spread * hv::random_normal(rng) + 0.5);
    if (e != 0.0) return static_cast<std::int64_t>(e);
  }
  return hv::random_coin(rng) ? 1 : -1;
}

// A row step wraps within the sample's own series.
std::int32_t stepped_row(std::int32_t row, std::int64_t step, std::int32_t count) {
  return static_cast<std::int32_t>(std::llabs(static_cast<std::int64_t>(row) + step) % count);
}

// skip_rows on one sample; each sample is walked on its own.
bool skip_sample_rows(Predictor_sample& s, const Row_space& space) {
  bool changed = false;
  if (space.any_rows && !space.has_rows(s.series)) {
    s.series = space.next_with_rows(s.series);
    s.row = space.h;
    changed = true;
  }
  // Bounded by the number of positions, so that a view of zero weights cannot loop forever.
  for (std::int64_t step = 0; step < space.positions; ++step) {
    if (s.row >= space.h && (space.usable(s.series, s.row) || s.row >= space.rows(s.series))) break;
    ++s.row;
    changed = true;
    if (s.row >= space.rows(s.series)) {
      s.row = space.h;
      s.series = space.any_rows ? space.next_with_rows(s.series) : (s.series + 1) % space.series_count;
    }
  }
  return changed;
}

bool skips_nothing(const Row_space& space) {
  return space.series_count == 0 || space.view.rows.empty() || space.positions == 0;
}

bool skip_rows(std::vector<Predictor_sample>& samples, const Row_space& space) {
  if (skips_nothing(space)) return false;
  bool changed = false;
  for (Predictor_sample& s : samples) changed |= skip_sample_rows(s, space);
  return changed;
}

// The bounds of conform on one sample, after its skip; any_rows must hold.
bool clamp_sample(Predictor_sample& s, const Row_space& space) {
  bool changed = false;
  if (s.row < space.h) {
    s.row = space.h;
    changed = true;
  }
  const std::int32_t last = space.rows(s.series) - 1;
  if (s.row > last) {
    s.row = last;
    changed = true;
  }
  return changed;
}

bool conform_samples(std::vector<Predictor_sample>& samples, const Row_space& space) {
  bool changed = skip_rows(samples, space);
  if (!space.any_rows) {
    // No row could be made usable: a predictor without samples is the sound form.
    if (!samples.empty()) changed = true;
    samples.clear();
    return changed;
  }
  for (Predictor_sample& s : samples) changed |= clamp_sample(s, space);
  return changed;
}

// conform_samples on one sample of a list; any_rows must hold.
bool conform_sample(Predictor_sample& s, const Row_space& space) {
  bool changed = !skips_nothing(space) && skip_sample_rows(s, space);
  changed |= clamp_sample(s, space);
  return changed;
}

// A sample that conform leaves as it is: in a series with a row at or above h, on a usable row.
bool conformed(const Predictor_sample& s, const Row_space& space) {
  return space.has_rows(s.series) && space.usable(s.series, s.row);
}

}  // namespace

bool Fitness_predictor::skip_unusable_rows(const Engine_settings& settings) {
  return skip_rows(samples, Row_space(settings));
}

bool Fitness_predictor::conform(const Engine_settings& settings) {
  return conform_samples(samples, Row_space(settings));
}

void Fitness_predictor::randomize(hv::Random_state& rng, const Predictor_context& context) {
  const Row_space space(*context.settings);
  if (!space.any_rows) {
    samples.clear();
    return;
  }
  samples.resize(static_cast<std::size_t>(std::max(1, context.settings->predictor_samples)));
  for (Predictor_sample& s : samples) {
    const std::int32_t k = draw_series(rng, space);
    s = Predictor_sample{k, draw_row(rng, space, k)};
  }
  redraw_duplicates(rng, context);
  conform_samples(samples, space);
}

bool Fitness_predictor::redraw_duplicates(hv::Random_state& rng, const Predictor_context& context) {
  const Row_space space(*context.settings);
  bool changed = false;
  if (space.any_rows) {
    for (Predictor_sample& s : samples) {
      if (std::count(samples.begin(), samples.end(), s) < 2) continue;
      // A draw that lands on a series without rows is spent, unlike the other series draws.
      const std::int32_t k = hv::random_smallint(rng, 0, space.series_count - 1);
      if (!space.has_rows(k)) continue;
      s = Predictor_sample{k, draw_row(rng, space, k)};
      changed = true;
    }
  }
  if (conform_samples(samples, space)) changed = true;
  return changed;
}

bool Fitness_predictor::mutate(hv::Random_state& rng, const Predictor_context& context, double rate) {
  if (samples.empty()) return false;
  const Row_space space(*context.settings);
  if (!space.any_rows) return conform_samples(samples, space);
  bool changed = false;
  // Conform runs after every sample's turn, over all samples; once every sample is conformed,
  // only the one just moved can need it, so only that one is walked. A sample conform cannot
  // make usable (a view of zero weights) sends the rest of the loop back to whole walks.
  bool all_conformed = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Predictor_sample entry = samples[i];
    bool jumped = false;
    if (space.series_count > 1 && 0.25 * rate > hv::random_uniform01(rng)) {
      const std::int32_t k = draw_series(rng, space);
      samples[i] = Predictor_sample{k, draw_row(rng, space, k)};
      jumped = true;
    }
    if (!jumped && rate > hv::random_uniform01(rng)) {
      // A sample that was never conformed may sit in a series without rows; conform below
      // moves it, so it takes no row step here.
      const std::int32_t count = space.rows(entry.series);
      if (count > space.h) {
        if (hv::random_coin(rng))
          samples[i].row = draw_row(rng, space, entry.series);
        else
          samples[i].row = stepped_row(entry.row, normal_step(rng, 2.0), count);
      }
    }
    if (all_conformed) {
      conform_sample(samples[i], space);
      all_conformed = conformed(samples[i], space);
    } else {
      conform_samples(samples, space);
      all_conformed = std::all_of(samples.begin(), samples.end(),
                                  [&](const Predictor_sample& s) { return conformed(s, space); });
    }
    if (samples[i] != entry) changed = true;
  }
  if (rate > hv::random_uniform01(rng) && redraw_duplicates(rng, context)) changed = true;
  return changed;
}

void Fitness_predictor::crossover(const Fitness_predictor& partner, hv::Random_state& rng) {
  const auto n = static_cast<std::int32_t>(samples.size());
  // One draw whatever n is, so that the draws after it do not depend on the sample count.
  const std::int32_t cut = hv::random_smallint(rng, 0, std::max(n - 2, 0)) + 1;
  if (n < 2) return;
  const auto available = static_cast<std::int32_t>(partner.samples.size());
  const std::int32_t first = cut < n / 2 ? 0 : cut;
  const std::int32_t end = std::min(cut < n / 2 ? cut : n, available);
  for (std::int32_t i = first; i < end; ++i) samples[static_cast<std::size_t>(i)] = partner.samples[static_cast<std::size_t>(i)];
}

double Fitness_predictor::evaluate(const Predictor_context& context) const {
  const std::size_t n = context.trainers ? context.trainers->members.size() : 0;
  // The scores of a full trainer set fit on the stack; evaluate runs often and must not
  // allocate.
  double local[16];
  std::vector<double> spill;
  double* predicted = local;
  if (n > std::size(local)) {
    spill.resize(n);
    predicted = spill.data();
  }
  const Fitness_context fitness_context{context.settings, this, context.island};
  for (std::size_t i = 0; i < n; ++i) predicted[i] = context.trainers->members[i].encoding.fitness(fitness_context);

  math::Compensated_sum closeness;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = context.trainers->members[i].fitness - predicted[i];
    if (!(std::fabs(d) <= std::numeric_limits<double>::max())) continue;
    closeness.add(std::min(0.001 * std::log(1.0 + std::fabs(d)), 1.0));
    ++counted;
  }
  const double mean = closeness.sum / static_cast<double>(std::max<std::size_t>(counted, 1));
  const double spread = std::isnan(mean) ? std::numeric_limits<double>::infinity() : mean + 1.0;

  const double pairs = static_cast<double>(n) * static_cast<double>(n > 0 ? n - 1 : 0) / 2.0;
  double concordant = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e_i = context.trainers->members[i].fitness;
    for (std::size_t j = i + 1; j < n; ++j) {
      const double e_j = context.trainers->members[j].fitness;
      if ((predicted[j] > predicted[i]) == (e_j > e_i)) concordant += 1.0;
    }
  }
  const double score = (pairs - concordant) / pairs + 0.001 * std::log(spread);
  return std::isnan(score) ? std::numeric_limits<double>::infinity() : score;
}

double Fitness_predictor::hill_climb(hv::Random_state& rng, const Predictor_context& context) {
  const double old_score = evaluate(context);
  if (samples.empty()) return old_score;
  const Row_space space(*context.settings);
  if (!space.any_rows) {
    conform_samples(samples, space);
    return old_score;
  }
  const auto c = static_cast<std::size_t>(hv::random_smallint(rng, 0, static_cast<std::int32_t>(samples.size()) - 1));
  const Predictor_sample entry = samples[c];
  const std::int64_t step = normal_step(rng, 1.0);
  const std::int32_t count = space.rows(entry.series);
  if (count > 0) samples[c].row = stepped_row(entry.row, step, count);
  conform_samples(samples, space);
  const double new_score = evaluate(context);
  if (old_score > new_score) return new_score;
  samples[c] = entry;
  // Only a sample that was never conformed can come back outside its series.
  if (!space.in_range(entry)) conform_samples(samples, space);
  return old_score;
}

std::uint64_t Fitness_predictor::hash() const {
  std::uint64_t seed = 0;
  for (const Predictor_sample& s : samples) hv::hash_combine(seed, (hv::hash_int(s.series) << 24) ^ hv::hash_int(s.row));
  return seed;
}

}  // namespace evo
