/*
 * Searches for linear models in two phases that share one model and one item counter. A walk along
 * a regularisation path picks sets of single inputs, then greedy stages build sums of monomials
 * one term at a time. Both hand their term lists to offer, which refits the shared model in place
 * and gives copies to the tracker and the queue. Passes check should_stop between costly steps and
 * simply return, since whatever was found has already been handed out.
 */
#include "evo/engine/linear_population.hpp"

#include "evo/engine/migration_queue.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/expr/find_op.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/fit/column_scaler.hpp"
#include "math/fit/elastic_net.hpp"
#include "math/fit/lambda_path.hpp"
#include "math/fit/logistic_elastic_net.hpp"
#include "utility/log.hpp"
#include "utility/random.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

namespace evo {

namespace {

math::Expression input_term(std::int32_t i) {
  math::Expression x{math::Op(math::op::INPUT_VARIABLE)};
  x.op.x_index = i;
  return x;
}

}  // namespace

// With two variables the lists run {0}, {1}, {0,0}, {1,0}, {1,1}, {0,0,0}. The degree grows
// without end, so the caller has to bound it.
void Monomial_enumerator::next() {
  if (indices.empty()) {
    indices.push_back(0);
    return;
  }
  indices.back() += 1;
  // Carry towards the front: a list stays non-increasing, so an index that overtook the one
  // before it raises that one and restarts everything after it.
  for (std::size_t j = indices.size() - 1; j > 0; --j) {
    if (indices[j] > indices[j - 1]) {
      indices[j - 1] += 1;
      std::fill(indices.begin() + static_cast<std::ptrdiff_t>(j), indices.end(), 0);
    }
  }
  // The front index is the largest of a non-increasing list, so testing it alone shows that this
  // degree is used up.
  if (indices.front() >= num_variables) indices.assign(indices.size() + 1, 0);
}

math::Expression Monomial_enumerator::expression() const {
  if (indices.empty()) {
    math::Expression one{math::Op(math::op::CONSTANT)};
    one.op.real = 1.0;
    return one;
  }
  if (indices.size() == 1) return input_term(indices.front());
  math::Expression product{math::Op(math::op::MULTIPLY)};
  product.args.reserve(indices.size());
  for (const std::int32_t i : indices) product.args.push_back(input_term(i));
  return product;
}

// Initialisation follows the declaration order in the class: training_view and refitter read the
// settings member, so it must be declared before them. A share count of at least 1 keeps the
// modulo in skip_item defined.
Linear_population::Linear_population(std::shared_ptr<Search_settings> settings_, std::int32_t share_index_,
                                     std::int32_t share_count_, Safe_solution_tracker* tracker_,
                                     Migration_queue* migration_queue_)
    : tracker(tracker_),
      migration_queue(migration_queue_),
      settings(std::move(settings_)),
      training_view(settings->training_view.get()),
      refitter(*settings),
      share_index(share_index_),
      share_count(share_count_ > 0 ? share_count_ : 1),
      stage_start(Clock::now()) {
  // The random fill only gives the solution one equation per nested function; they all start
  // as 0 so that nothing drawn leaks into a model.
  hv::Random_state rng;
  model.encoding.randomize(rng, *settings);
  const math::Expression zero{math::Op(math::op::CONSTANT)};
  for (std::size_t i = 0; i < model.encoding.equations.size(); ++i)
    model.encoding.set_equation(static_cast<std::int32_t>(i), zero, *settings);
}

void Linear_population::run() {
  hv::lower_thread_priority();  // a failure is logged there; the work runs all the same
  try {
    {
      // The lock ends with this block because should_stop takes the same non-recursive mutex
      // during the passes.
      std::lock_guard<std::mutex> hold(mutex);
      running = true;
      item_counter = 0;
    }
    // An index at or past the count gets no work; the modulo in skip_item would otherwise give
    // share 3 of 3 the same items as share 0.
    if (share_index < share_count && refitter.enabled() && refitter.num_variables() >= 1) {
      reset_timer();
      variable_pass();
      run_stages();
    }
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("unknown exception in the linear population");
  }
  std::lock_guard<std::mutex> hold(mutex);
  running = false;
}

void Linear_population::report_failure(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  HV_DLOG(hv::log_component::EVO, hv::log_level::ERROR, "%s", message);
}

bool Linear_population::should_stop() {
  std::lock_guard<std::mutex> hold(mutex);
  if (stop_requested) return true;
  const double elapsed = std::chrono::duration<double>(now() - stage_start).count();
  return elapsed > budget_seconds;
}

void Linear_population::reset_timer() { stage_start = now(); }

// With three shares, share 0 runs items 0 and 3, share 1 items 2 and 5, share 2 items 1 and 4.
bool Linear_population::skip_item() {
  // A peer chooses the share numbers: their sum is taken in 64 bits, where it cannot overflow.
  const bool skip = (std::int64_t{item_counter} + share_index) % share_count != 0;
  ++item_counter;
  return skip;
}

void Linear_population::variable_pass() {
  std::vector<math::Expression> terms;
  const std::int32_t n = refitter.num_variables();
  terms.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) terms.push_back(input_term(i));
  if (refitter.logistic())
    logistic_path(terms);
  else
    linear_path(terms);
}

// X, y and w are ready for a net only when this returns true; false means a stop or an item of
// another share.
bool Linear_population::prepare_path(const std::vector<math::Expression>& terms, Eigen::MatrixXd& X,
                                     Eigen::VectorXd& y, Eigen::VectorXd& w) {
  if (should_stop() || skip_item()) return false;
  refitter.build_design_matrix(X, y, w, *training_view, refitter.collect_terms(terms), model.encoding, {});
  if (should_stop()) return false;
  // The scaler is dropped on return, so path coefficients are never mapped back. Only the choice
  // of non-zero columns is used, and offer fits the terms anew.
  const math::Column_scaler scaler(X, y, w, refitter.logistic());
  scaler.apply(X, y, w);
  return !should_stop();
}

void Linear_population::linear_path(const std::vector<math::Expression>& terms) {
  Eigen::MatrixXd X;
  Eigen::VectorXd y, w;
  if (!prepare_path(terms, X, y, w)) return;
  const Eigen::Index c = X.cols();
  math::Elastic_net net(X, y, w, std::vector<double>(static_cast<std::size_t>(c), 1.0), 0.9);
  if (should_stop()) return;
  walk_path(net, net, terms, c);
}

void Linear_population::logistic_path(const std::vector<math::Expression>& terms) {
  Eigen::MatrixXd X;
  Eigen::VectorXd y, w;
  if (!prepare_path(terms, X, y, w)) return;
  const Eigen::Index c = X.cols();
  // Construction reweights and prepares the embedded net.
  math::Logistic_elastic_net net(X, y, w, std::vector<double>(static_cast<std::size_t>(c), 1.0), 0.9);
  if (should_stop()) return;
  // The path steps the logistic net, while the coefficients are read from the linear net inside
  // it.
  walk_path(net, net.linear, terms, c);
}

template <class Net>
void Linear_population::walk_path(Net& net, const math::Elastic_net& linear,
                                  const std::vector<math::Expression>& terms, std::int64_t columns) {
  // Matches the size estimate in run_stage, 1 plus 4 for each single input: 30 ops allow 29 / 4 =
  // 7 terms, and so 210 steps.
  const std::int64_t max_vars = (settings->solution_ops - 1) / 4;
  const std::int64_t max_steps = 30 * max_vars;
  math::Lambda_path path;
  path.index = 0;
  path.count = static_cast<std::int32_t>(std::max<std::int64_t>(2, 30 * columns));
  path.first = true;
  path.follow_entries = true;

  // Time spent building the matrix and the net does not count against the walk.
  reset_timer();
  std::int64_t count = 0;
  std::vector<std::size_t> previous;
  std::vector<std::size_t> support;
  double intercept = 0.0;
  Eigen::VectorXd coefficients;
  std::vector<math::Expression> chosen;
  for (;;) {
    if (!path.next(net)) break;
    if (linear.num_nonzero() > max_vars) break;
    if (count >= max_steps) break;
    if (should_stop()) break;
    // Columns outside the active set read as 0: the support is the model that was fitted.
    linear.read_model(intercept, coefficients);
    support.clear();
    // Written as a negated equality so that a NaN coefficient counts as non-zero.
    for (Eigen::Index j = 0; j < coefficients.size(); ++j)
      if (!(coefficients[j] == 0.0)) support.push_back(static_cast<std::size_t>(j));
    // The first step is let through even with an empty support, which would otherwise equal the
    // empty previous one. Later steps with an unchanged support would only repeat the same refit.
    if (static_cast<std::int64_t>(support.size()) <= max_vars && (count == 0 || support != previous)) {
      chosen.clear();
      for (const std::size_t j : support) chosen.push_back(terms[j]);
      offer(chosen);
      previous = support;
    }
    ++count;
  }
}

void Linear_population::run_stages() {
  reset_timer();
  for (std::int32_t d = 1; d <= 5; ++d) {
    if (should_stop()) return;
    // Asked for every degree, run or not, because the call itself advances the item number.
    if (!skip_item()) run_stage(d);
  }
}

// Greedy forward selection: each sweep refits T with one more monomial, for each one not skipped,
// and keeps the one of lowest error. T is discarded at the end.
void Linear_population::run_stage(std::int32_t degree) {
  const std::int32_t limit = settings->solution_ops;
  const auto d = static_cast<std::size_t>(degree);
  std::vector<math::Expression> T;
  std::int32_t estimate = 1;
  for (;;) {
    // The first sweep tries degree d alone; later ones every degree from 1 up.
    Monomial_enumerator monomials{refitter.num_variables(), std::vector<std::int32_t>(T.empty() ? d : 1, 0)};
    double best_error = std::numeric_limits<double>::infinity();
    math::Expression best_term;
    std::int32_t best_estimate = estimate;
    while (monomials.indices.size() <= d) {
      if (should_stop()) return;
      const auto k = static_cast<std::int32_t>(monomials.indices.size());
      // A term of degree k is counted as 2k + 2 on top of the sum so far: x_0 brings 1 to 5, and a
      // product of two inputs then brings 5 to 11. The probe is asked only once this passes the
      // limit.
      const std::int32_t e = estimate + 2 * k + 2;
      // Every skip steps the enumerator: without the step the same monomial comes back.
      if (e > limit && !refitter.probe_size(T, model.encoding)) {
        monomials.next();
        continue;
      }
      math::Expression candidate = monomials.expression();
      if (math::find_op(T.begin(), T.end(), candidate) != T.end()) {
        monomials.next();
        continue;
      }
      T.push_back(std::move(candidate));
      if (offer(T)) {
        // offer has just left the refitted candidate in the model, so the error must be read
        // before the next offer overwrites it. A NaN or infinite error never passes the comparison
        // below.
        const double err = model.encoding.error(*training_view, *settings, 0);
        if (err < best_error) {
          best_error = err;
          best_term = T.back();
          best_estimate = e;
        }
      }
      T.pop_back();
      monomials.next();
    }
    // Reached with infinity when every candidate was skipped, failed its refit or had no finite
    // error; this ends the stage.
    if (!std::isfinite(best_error)) return;
    // The best of the sweep joins even when it scores worse than the last sweep's.
    T.push_back(std::move(best_term));
    estimate = best_estimate;
  }
}

// The observer runs before the refit, so it also sees lists whose refit then fails; those reach
// neither the tracker nor the queue.
bool Linear_population::offer(const std::vector<math::Expression>& terms) {
  if (offer_observer) offer_observer(terms);
  std::vector<math::Expression> copy = terms;
  if (!refitter.refit(model.encoding, std::move(copy), *training_view, 5, {})) return false;
  if (tracker) {
    Individual<Solution> offered = model;
    tracker->offer(offered, *settings, 0, nullptr);
  }
  if (migration_queue) {
    // push empties its argument, and run_stage still reads the error from the model after this
    // call, so a copy is given away.
    Individual<Solution> pushed = model;
    migration_queue->push(std::move(pushed));
  }
  return true;
}

}  // namespace evo
