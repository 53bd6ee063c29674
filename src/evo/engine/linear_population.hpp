#pragma once
// The linear-model search that runs beside the islands of a local search, one object per start
// of the search. It walks an elastic-net path over the single inputs of the refitted function,
// then grows sums of monomials greedily (degree at most 1 to 5), and hands every model whose
// term refit succeeds to the tracker and the migration queue. The session and the thread's
// body hold it through shared pointers.
//
// Its work comes in six items (the variable pass, then stages 1 to 5); a share runs only the
// items of its index, so that several searches can divide them. Each pass runs within a time
// budget measured on the monotonic clock.

#include "evo/solution/individual.hpp"
#include "evo/solution/term_refitter.hpp"
#include "math/expr/expression.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace math {
class Data_set_view;
class Elastic_net;
}

namespace evo {

class Migration_queue;
class Safe_solution_tracker;
class Search_settings;

// One monomial: the product of x_i for i in `indices`, kept non-increasing; its length is the
// degree. Stepping visits every multiset of k indices once, then moves to degree k + 1.
struct Monomial_enumerator {
  std::int32_t num_variables = 0;
  std::vector<std::int32_t> indices;

  void next();
  // Constant 1.0 for no index, x_i for one, else a Multiplication of the inputs in list order.
  math::Expression expression() const;
};

class Linear_population {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double budget_seconds = 120.0;

  // Runs the share `share_index` of `share_count` (1 when not positive) of the work items.
  Linear_population(std::shared_ptr<Search_settings> settings, std::int32_t share_index, std::int32_t share_count,
                    Safe_solution_tracker* tracker, Migration_queue* migration_queue);
  Linear_population(const Linear_population&) = delete;
  Linear_population& operator=(const Linear_population&) = delete;

  // The thread body. Nothing escapes it: a failure is reported on stderr and in the log, and
  // `running` is cleared whatever happens.
  void run();

  // A stop request, or the current budget used up.
  bool should_stop();
  void reset_timer();
  // True when the next work item belongs to another share; counts the item either way.
  bool skip_item();

  // Item 0: the regularisation path over x_0 .. x_(n-1).
  void variable_pass();
  void linear_path(const std::vector<math::Expression>& terms);
  void logistic_path(const std::vector<math::Expression>& terms);

  // Items 1 to 5, under one shared budget.
  void run_stages();
  void run_stage(std::int32_t degree);

  // Refits the model on the terms; on success hands copies to the tracker and the queue.
  bool offer(const std::vector<math::Expression>& terms);

  Safe_solution_tracker* tracker = nullptr;
  Migration_queue* migration_queue = nullptr;
  std::shared_ptr<Search_settings> settings;
  const math::Data_set_view* training_view = nullptr;
  Term_refitter refitter;
  // Every refit rewrites its refitted equation; fitness +inf and age 0 throughout.
  Individual<Solution> model;
  std::int32_t item_counter = 0;
  std::int32_t share_index = 0;
  std::int32_t share_count = 1;
  // Written by the thread alone, read by the stop test under `mutex`.
  Clock::time_point stage_start;
  // Guarded by `mutex`. `running` is true from construction until the body ends.
  bool stop_requested = false;
  bool running = true;
  mutable std::mutex mutex;

  // Seams for the tests, set before the thread starts: the clock of the budgets, and a
  // callback that sees every term list handed to offer (it may throw).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(const std::vector<math::Expression>&)> offer_observer;

 private:
  template <class Net>
  void walk_path(Net& net, const math::Elastic_net& linear, const std::vector<math::Expression>& terms,
                 std::int64_t columns);
  bool prepare_path(const std::vector<math::Expression>& terms, Eigen::MatrixXd& X, Eigen::VectorXd& y,
                    Eigen::VectorXd& w);
  void report_failure(const char* message);
};

}  // namespace evo
