// The README's first search, repeated: examples/kepler.csv (eight planets), period = f(axis),
// the default building blocks with Square root (--power: Power) ticked and the default error
// metric, a search of --seconds (20) on --threads (4) islands and the linear thread, --runs (10)
// times. The results are gathered as the program's results tab gathers them, from a snapshot
// polled every quarter second, and the model choice's suggestion is read at the end. Prints each
// run's suggestion, whether it is the law period = a*axis^1.5 alone, and how many of the runs
// suggested it, beside how many would with every constant counted once in the criterion (the
// choice before the constants that bend a model weighed three times); --front prints each run's
// front with its errors, parameter counts, bending constants and criteria. The threads make
// every run differ; not part of CI.
//
//   plx_kepler_suggestion [--seconds S] [--threads N] [--runs R] [--power] [--front]

#include "evo/engine/search_session.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/vec.hpp"

// The reading of the planets and the test of the law, shared with the model-choice tests.
#include "kepler_law.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  double seconds = 20;
  int threads = 4;
  int runs = 10;
  bool front = false;
  bool power = false;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--seconds" && has_value) o.seconds = std::atof(argv[++i]);
    else if (a == "--threads" && has_value) o.threads = std::atoi(argv[++i]);
    else if (a == "--runs" && has_value) o.runs = std::atoi(argv[++i]);
    else if (a == "--front") o.front = true;
    else if (a == "--power") o.power = true;
    else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--threads N] [--runs R] [--power] [--front]\n", argv[0]);
      std::exit(2);
    }
  }
  return o;
}

plx_test::Kepler_data read_kepler() {
  plx_test::Kepler_data data = plx_test::read_kepler(PLX_KEPLER_CSV);
  if (data.axis.size() != 8) {
    std::fprintf(stderr, "cannot read the eight planets of %s\n", PLX_KEPLER_CSV);
    std::exit(1);
  }
  return data;
}

std::shared_ptr<evo::Desktop_settings> kepler_settings(const plx_test::Kepler_data& data, bool power) {
  auto settings = std::make_shared<evo::Desktop_settings>();
  settings->set_variables({"axis", "period"});
  const int rows = static_cast<int>(data.axis.size());
  math::Data_series series(rows, 3);
  for (int r = 0; r < rows; ++r) {
    series.x[0][r] = r + 1;
    series.x[1][r] = data.axis[static_cast<std::size_t>(r)];
    series.x[2][r] = data.period[static_cast<std::size_t>(r)];
  }
  settings->data_original->series.push_back(std::move(series));
  settings->data_original->update_stats();
  settings->set_search_relation(math::Expression::from_string("period = f(axis)", settings->context), true);
  settings->set_building_block(power ? math::op::POW : math::op::SQRT, true, -1);
  return settings;
}

std::string text_of(const evo::Results& r, int i) {
  return r.solutions[static_cast<std::size_t>(i)].object.encoding.display_text_with(r.search_context, r.search_relation,
                                                                                     true, false, "%.17g");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  const plx_test::Kepler_data data = read_kepler();
  std::printf("kepler suggestion, %s: %d runs of %.0f s on %d threads\n", o.power ? "power" : "square root", o.runs,
              o.seconds, o.threads);
  int law = 0;
  int law_once = 0;
  for (int run = 1; run <= o.runs; ++run) {
    const std::shared_ptr<evo::Desktop_settings> settings = kepler_settings(data, o.power);
    evo::Search_session session;
    session.configure(settings, o.threads);
    evo::Results results;
    results.set_search_context(*session.settings, true);
    std::ostringstream log;
    evo::Search_progress previous;
    session.restart(true, 0, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const evo::Search_progress current = session.snapshot();
      results.update(log, true, previous, current);
      previous = current;
    }
    session.stop_and_join();
    results.update(log, false, previous, session.snapshot());
    if (results.solutions.front.empty()) {
      std::printf("run %2d: no results\n", run);
      continue;
    }
    const evo::Search_settings& searched = *session.settings;
    const evo::Model_choice choice = evo::choose_model_for_settings(results, searched);
    // The same front chosen from as it was before the bending constants weighed in: the
    // criterion with every constant counted once.
    const evo::Model_choice once =
        evo::choose_model(results, static_cast<unsigned>(searched.fitness_metric),
                          evo::criterion_rows(*searched.validation_view, searched.context),
                          evo::criterion_scale(searched), evo::criterion_rows(*searched.training_view, searched.context));
    // The search's own view: it maps the search context's variables onto the data's columns.
    const math::Data_set_view& view = *searched.full_view;
    const auto law_at = [&](int i) {
      return plx_test::is_three_halves_law(data.axis, plx_test::right_side_values(results, i, view));
    };
    const bool is_law = law_at(choice.suggested);
    law += is_law;
    law_once += law_at(once.suggested);
    const auto s = static_cast<std::size_t>(choice.suggested);
    std::printf("run %2d: %s size %g, %g parameters: %s\n", run, is_law ? "law  " : "other",
                results.solutions[s].metrics[1], choice.parameters[s], text_of(results, choice.suggested).c_str());
    if (once.suggested != choice.suggested)
      std::printf("        each constant counted once: %s\n", text_of(results, once.suggested).c_str());
    if (o.front)
      for (std::size_t i = 0; i < results.solutions.size(); ++i)
        std::printf("    error %.17g size %g parameters %g bending %g criterion %.6g: %s\n",
                    results.solutions[i].metrics[0], results.solutions[i].metrics[1], choice.parameters[i],
                    i < choice.curved.size() ? choice.curved[i] : 0.0, choice.weights.aic[i],
                    text_of(results, static_cast<int>(i)).c_str());
    std::fflush(stdout);
  }
  std::printf("the law suggested in %d of %d runs (with each constant counted once: %d)\n", law, o.runs,
              law_once);
  return 0;
}
