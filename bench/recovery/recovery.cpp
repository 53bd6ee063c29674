// Recovery of known laws: for each problem a search of --seconds (60) on --threads (4) islands
// and the linear thread, over 1000 rows drawn uniformly from the problem's ranges, mean squared
// error, building blocks + - * / sqrt exp log sin cos and constants, with --noise (0) times the
// target's root mean square as Gaussian noise added to the target. Then the front is read the
// way the results are, and three ways of picking one model are scored on the same front:
//   accurate    the most accurate member
//   first row   the member of the highest Akaike weight (the results table's first row before
//               the model choice)
//   5 % span    the smallest member within 5 % of the error span (up to the second-to-last
//               member) of the most accurate one (the suggestion before the model choice)
//   suggested   the model choice's suggestion (choose_model_for_settings)
// and whether any member of the front is the law ("front"), which tells a pick that lost a
// recovery from a search that had none to give.
// A pick is an exact recovery when it equals the law, or equals it after rounding the constants
// of both to two significant digits: evaluated on 1000 fresh noiseless rows, their root mean
// square difference is below 1e-6 of the law's. (The laws are written with their constants
// folded, so that both sides round the same numbers; a pick that holds a constant in another
// form, 1/c for c, may round otherwise and is then missed.) Test R^2 is the unrounded pick's against the law on
// those rows. Prints one table and the load averages; not part of CI.
//
// Problems (public ground truth), 47 in all:
//   Nguyen-1 to -10 (Uy, Hoai, O'Neill, McKay and Galvan-Lopez, "Semantically-based crossover in
//     genetic programming", Genetic Programming and Evolvable Machines 12, 2011) with their ranges;
//   Keijzer-1, 4, 5, 7, 8, 9, 11 to 15 (Keijzer, "Improving symbolic regression with interval
//     arithmetic and linear scaling", EuroGP 2003) with their ranges drawn at random rather than on
//     the paper's grids; Keijzer-2, 3 repeat 1 on wider ranges, 6 is a sum no formula of these
//     blocks holds, 10 needs a power of a variable, and Nguyen-12 is Keijzer-12;
//   26 physics laws: Kepler's third law over the classical planets' semi-major axes and 25 laws of
//     the Feynman symbolic regression database (Udrescu and Tegmark, "AI Feynman", Science
//     Advances 6, 2020) with its ranges, chosen for exp, log, sqrt, sin and cos of composite
//     arguments; where a law carries a physical constant as a variable (g, k_b, h, c in I.40.1,
//     I.41.16, I.44.4, II.35.18, III.4.33) the constant is 1, which keeps the law's form.
//
//   plx_recovery [--seconds S] [--threads N] [--filter PART,PART...] [--noise LEVEL] [--no-nonlinear-fit]
// (--no-nonlinear-fit: the search fits its constants by the simplex alone, without least squares)

#include "evo/engine/search_session.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/nan_last_less.hpp"
#include "utility/random.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace op = math::op;

constexpr int rows = 1000;

struct Range {
  double low, high;
};

struct Problem {
  const char* name;
  const char* law;  // in x0, x1, x2
  std::vector<Range> ranges;
};

const std::vector<Problem>& problems() {
  static const std::vector<Problem> list{
      {"nguyen-1", "x0^3 + x0^2 + x0", {{-1, 1}}},
      {"nguyen-2", "x0^4 + x0^3 + x0^2 + x0", {{-1, 1}}},
      {"nguyen-3", "x0^5 + x0^4 + x0^3 + x0^2 + x0", {{-1, 1}}},
      {"nguyen-4", "x0^6 + x0^5 + x0^4 + x0^3 + x0^2 + x0", {{-1, 1}}},
      {"nguyen-5", "sin(x0^2)*cos(x0) - 1", {{-1, 1}}},
      {"nguyen-6", "sin(x0) + sin(x0 + x0^2)", {{-1, 1}}},
      {"nguyen-7", "log(x0 + 1) + log(x0^2 + 1)", {{0, 2}}},
      {"nguyen-8", "sqrt(x0)", {{0, 4}}},
      {"nguyen-9", "sin(x0) + sin(x1^2)", {{-1, 1}, {-1, 1}}},
      {"nguyen-10", "2*sin(x0)*cos(x1)", {{-1, 1}, {-1, 1}}},
      {"keijzer-1", "0.3*x0*sin(6.283185307179586*x0)", {{-1, 1}}},
      {"keijzer-4", "x0^3*exp(-x0)*cos(x0)*sin(x0)*(sin(x0)^2*cos(x0) - 1)", {{0, 10}}},
      {"keijzer-5", "30*x0*x2/((x0 - 10)*x1^2)", {{-1, 1}, {1, 2}, {-1, 1}}},
      {"keijzer-7", "log(x0)", {{1, 100}}},
      {"keijzer-8", "sqrt(x0)", {{0, 100}}},
      {"keijzer-9", "log(x0 + sqrt(x0^2 + 1))", {{0, 100}}},
      {"keijzer-11", "x0*x1 + sin((x0 - 1)*(x1 - 1))", {{-3, 3}, {-3, 3}}},
      {"keijzer-12", "x0^4 - x0^3 + 0.5*x1^2 - x1", {{-3, 3}, {-3, 3}}},
      {"keijzer-13", "6*sin(x0)*cos(x1)", {{-3, 3}, {-3, 3}}},
      {"keijzer-14", "8/(2 + x0^2 + x1^2)", {{-3, 3}, {-3, 3}}},
      {"keijzer-15", "0.2*x0^3 + 0.5*x1^3 - x1 - x0", {{-3, 3}, {-3, 3}}},
      {"kepler-third", "x0*sqrt(x0)", {{0.387, 39.5}}},
      {"feynman-I.6.2a", "0.3989422804014327*exp(-(x0^2)/2)", {{1, 3}}},
      {"feynman-I.6.2", "0.3989422804014327*exp(-((x1/x0)^2)/2)/x0", {{1, 3}, {1, 3}}},
      {"feynman-I.6.20b", "0.3989422804014327*exp(-(((x0 - x1)/x2)^2)/2)/x2", {{1, 3}, {1, 3}, {1, 3}}},
      {"feynman-I.8.14", "sqrt((x1 - x0)^2 + (x3 - x2)^2)", {{1, 5}, {1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.10.7", "x0/sqrt(1 - x1^2/x2^2)", {{1, 5}, {1, 2}, {3, 10}}},
      {"feynman-I.12.4", "0.07957747154594767*x0/(x1*x2^2)", {{1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.12.11", "x0*(x1 + x2*x3*sin(x4))", {{1, 5}, {1, 5}, {1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.15.3x", "(x0 - x1*x3)/sqrt(1 - x1^2/x2^2)", {{5, 10}, {1, 2}, {3, 20}, {1, 2}}},
      {"feynman-I.16.6", "(x0 + x1)/(1 + x0*x1/x2^2)", {{1, 5}, {1, 5}, {3, 10}}},
      {"feynman-I.18.12", "x0*x1*sin(x2)", {{1, 5}, {1, 5}, {0, 5}}},
      {"feynman-I.27.6", "1/(1/x0 + x1/x2)", {{1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.29.16", "sqrt(x0^2 + x1^2 - 2*x0*x1*cos(x2 - x3))", {{1, 5}, {1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.30.3", "x0*sin(0.5*x2*x1)^2/sin(0.5*x1)^2", {{1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.37.4", "x0 + x1 + 2*sqrt(x0*x1)*cos(x2)", {{1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.40.1", "x0*exp(-x1*x2/x3)", {{1, 5}, {1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.41.16", "0.10132118364233778*x0^3/(exp(x0/x1) - 1)", {{1, 5}, {1, 5}}},
      {"feynman-I.44.4", "x0*x1*log(x3/x2)", {{1, 5}, {1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.47.23", "sqrt(x0*x1/x2)", {{1, 5}, {1, 5}, {1, 5}}},
      {"feynman-I.48.2", "x0*x2^2/sqrt(1 - x1^2/x2^2)", {{1, 5}, {1, 2}, {3, 10}}},
      {"feynman-I.50.26", "x0*(cos(x1*x2) + x3*cos(x1*x2)^2)", {{1, 3}, {1, 3}, {1, 3}, {1, 3}}},
      {"feynman-II.15.4", "-x0*x1*cos(x2)", {{1, 5}, {1, 5}, {1, 5}}},
      {"feynman-II.35.18", "x0/(exp(x1*x2/x3) + exp(-x1*x2/x3))", {{1, 3}, {1, 3}, {1, 3}, {1, 3}}},
      {"feynman-III.4.33", "x0/(exp(x0/x1) - 1)", {{1, 5}, {1, 5}}},
      {"feynman-III.10.19", "x0*sqrt(x1^2 + x2^2 + x3^2)", {{1, 5}, {1, 5}, {1, 5}, {1, 5}}},
      {"feynman-III.17.37", "x0*(1 + x1*cos(x2))", {{1, 5}, {1, 5}, {1, 5}}},
  };
  return list;
}

struct Options {
  double seconds = 60;
  int threads = 4;
  std::string filter;
  double noise = 0;
  bool nonlinear_fit = true;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--seconds" && has_value) o.seconds = std::atof(argv[++i]);
    else if (a == "--threads" && has_value) o.threads = std::atoi(argv[++i]);
    else if (a == "--filter" && has_value) o.filter = argv[++i];
    else if (a == "--noise" && has_value) o.noise = std::atof(argv[++i]);
    else if (a == "--no-nonlinear-fit") o.nonlinear_fit = false;
    else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--threads N] [--filter TEXT] [--noise LEVEL] [--no-nonlinear-fit]\n", argv[0]);
      std::exit(2);
    }
  }
  return o;
}

// A comma-separated list of name parts; empty selects every problem.
bool selected(const std::string& name, const std::string& filter) {
  if (filter.empty()) return true;
  std::size_t start = 0;
  while (start <= filter.size()) {
    const std::size_t comma = std::min(filter.find(',', start), filter.size());
    const std::string part = filter.substr(start, comma - start);
    if (!part.empty() && name.find(part) != std::string::npos) return true;
    start = comma + 1;
  }
  return false;
}

std::vector<std::string> variable_names(std::size_t inputs) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < inputs; ++i) names.push_back("x" + std::to_string(i));
  names.push_back("y");
  return names;
}

// Column 0 the row numbers, then the inputs drawn from the ranges, then y = 0.
math::Data_set inputs(const Problem& p, hv::Random_state& g, int count) {
  math::Data_series series(count, static_cast<int>(p.ranges.size()) + 2);
  for (int r = 0; r < count; ++r) {
    series.x[0][r] = r + 1;
    for (std::size_t v = 0; v < p.ranges.size(); ++v)
      series.x[v + 1][r] = p.ranges[v].low + (p.ranges[v].high - p.ranges[v].low) * hv::random_uniform01(g);
  }
  math::Data_set data;
  data.series.push_back(std::move(series));
  data.update_stats();
  return data;
}

// The right side of "y = <formula>" over every row of `data`.
std::vector<double> evaluate(const std::string& formula, const math::Data_set& data, const math::Context& context) {
  const math::Expression relation = math::Expression::from_string("y = " + formula, context);
  if (relation.args.size() != 2) throw std::runtime_error("cannot read " + formula);
  const math::Data_set_view view(data);
  math::Vec<double> values;
  relation.args[1].evaluate_series_double_standalone(view, 0, context, values);
  values.expand();
  return std::vector<double>(values.data.begin(), values.data.end());
}

std::string rounded(const std::string& formula, const math::Context& context) {
  const math::Expression relation = math::Expression::from_string("y = " + formula, context);
  if (relation.args.size() != 2) throw std::runtime_error("cannot read " + formula);
  return relation.args[1].to_string(context, "%.2g");
}

struct Score {
  bool exact = false;
  double r2 = 0;
};

struct Judge {
  math::Data_set test;
  math::Context context;
  std::vector<double> truth;
  std::vector<double> rounded_truth;

  Score score(const std::string& model) const {
    Score s;
    const std::vector<double> m = evaluate(model, test, context);
    const std::vector<double> mr = evaluate(rounded(model, context), test, context);
    double mean = 0;
    for (double t : truth) mean += t / static_cast<double>(truth.size());
    double residual = 0, total = 0, difference = 0, scale = 0;
    for (std::size_t r = 0; r < truth.size(); ++r) {
      residual += (m[r] - truth[r]) * (m[r] - truth[r]);
      total += (truth[r] - mean) * (truth[r] - mean);
      difference += (mr[r] - rounded_truth[r]) * (mr[r] - rounded_truth[r]);
      scale += rounded_truth[r] * rounded_truth[r];
    }
    s.r2 = total > 0 ? 1 - residual / total : std::nan("");
    double truth_scale = 0;
    for (double t : truth) truth_scale += t * t;
    s.exact = std::sqrt(difference) <= 1e-6 * std::sqrt(scale) || std::sqrt(residual) <= 1e-6 * std::sqrt(truth_scale);
    return s;
  }
};

struct Outcome {
  bool front = false;
  Score accurate, first_row, span, suggested;
  std::string suggested_text;
};

// The right side of a member's display text with its constants in full.
std::string right_side(const evo::Results& results, int index) {
  const std::string text = results.solutions[static_cast<std::size_t>(index)].object.encoding.display_text_with(
      results.search_context, results.search_relation, true, false, "%.17g");
  const std::size_t equal = text.find(" = ");
  return equal == std::string::npos ? text : text.substr(equal + 3);
}

Outcome run(const Problem& p, const Options& o) {
  hv::Random_state g(20261217);
  auto settings = std::make_shared<evo::Desktop_settings>();
  settings->set_variables(variable_names(p.ranges.size()));
  const math::Context& context = settings->context;
  math::Data_set data = inputs(p, g, rows);
  const std::size_t y = p.ranges.size() + 1;
  std::vector<double> clean = evaluate(p.law, data, context);
  double squares = 0;
  for (double v : clean) squares += v * v;
  const double sigma = o.noise * std::sqrt(squares / rows);
  for (int r = 0; r < rows; ++r) data.series[0].x[y][r] = clean[static_cast<std::size_t>(r)] + sigma * hv::random_normal(g);
  data.update_stats();
  *settings->data_original = data;
  std::string call = "y = f(";
  for (std::size_t v = 0; v < p.ranges.size(); ++v) call += (v ? ", x" : "x") + std::to_string(v);
  settings->set_search_relation(math::Expression::from_string(call + ")", settings->context), true);
  for (unsigned id = 0; id < op::num_ops; ++id) {
    const bool kept = id == op::CONSTANT || id == op::INPUT_VARIABLE || id == op::ADD || id == op::SUBTRACT ||
                      id == op::MULTIPLY || id == op::DIVIDE || id == op::SQRT || id == op::EXP || id == op::LOG ||
                      id == op::SIN || id == op::COS;
    settings->set_building_block(id, kept, -1);
  }
  settings->fitness_metric = 1;
  settings->nonlinear_constant_fit = o.nonlinear_fit;

  evo::Search_session session;
  session.configure(settings, o.threads);
  session.restart(true, 0, 1);
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  const evo::Search_progress progress = session.snapshot();
  session.stop_and_join();

  evo::Results results;
  results.set_search_context(*session.settings, true);
  results.solutions = progress.tracker.validation_front();
  std::stable_sort(results.solutions.front.begin(), results.solutions.front.end(),
                   [](const auto& a, const auto& b) { return math::nan_last_less(a.metrics[0], b.metrics[0]); });
  Outcome out;
  if (results.solutions.front.empty()) return out;
  const evo::Model_choice choice = evo::choose_model_for_settings(results, *session.settings);
  const auto& w = choice.weights.weights;
  int first_row = 0;
  for (std::size_t i = 1; i < w.size(); ++i)
    if (math::nan_last_less(-w[i], -w[static_cast<std::size_t>(first_row)])) first_row = static_cast<int>(i);

  const std::size_t n = results.solutions.size();
  int span = 0;
  if (n >= 2) {
    const double best = results.solutions[0].metrics[0];
    const double threshold = best + 0.05 * (results.solutions[n - 2].metrics[0] - best);
    for (std::size_t i = 1; i < n; ++i)
      if (!(results.solutions[i].metrics[0] > threshold) &&
          results.solutions[i].metrics[1] < results.solutions[static_cast<std::size_t>(span)].metrics[1])
        span = static_cast<int>(i);
  }

  hv::Random_state test_draws(7);
  // The data's own context: the search's reads the engine's copy of the columns, numbered
  // otherwise.
  Judge judge{inputs(p, test_draws, rows), settings->context, {}, {}};
  judge.truth = evaluate(p.law, judge.test, judge.context);
  judge.rounded_truth = evaluate(rounded(p.law, judge.context), judge.test, judge.context);
  out.accurate = judge.score(right_side(results, 0));
  out.first_row = judge.score(right_side(results, first_row));
  out.span = judge.score(right_side(results, span));
  out.suggested_text = right_side(results, choice.suggested);
  out.suggested = judge.score(out.suggested_text);
  for (std::size_t i = 0; i < n && !out.front; ++i) out.front = judge.score(right_side(results, static_cast<int>(i))).exact;
  return out;
}

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  std::printf("recovery: %.0f s, %d threads, noise %g, %d rows, nonlinear constant fit %s; load average %s\n",
              o.seconds, o.threads, o.noise, rows, o.nonlinear_fit ? "on" : "off", load_average().c_str());
  std::printf("%-22s %-6s %-9s %-9s %-9s %-9s %-12s %s\n", "problem", "front", "accurate", "first row", "5 % span",
              "suggested", "test R^2", "suggested model");
  int count = 0, front = 0, accurate = 0, first_row = 0, span = 0, suggested = 0;
  for (const Problem& p : problems()) {
    if (!selected(p.name, o.filter)) continue;
    const Outcome out = run(p, o);
    ++count;
    front += out.front;
    accurate += out.accurate.exact;
    first_row += out.first_row.exact;
    span += out.span.exact;
    suggested += out.suggested.exact;
    std::string text = out.suggested_text;
    if (text.size() > 70) text = text.substr(0, 67) + "...";
    char r2[32];
    // A pick that leaves the range's shape (a pole between the training rows) has an R^2 far
    // below 0; its size says nothing more.
    if (out.suggested.r2 >= -1) std::snprintf(r2, sizeof r2, "%.8f", out.suggested.r2);
    else std::snprintf(r2, sizeof r2, "< -1");
    std::printf("%-22s %-6s %-9s %-9s %-9s %-9s %-12s %s\n", p.name, out.front ? "holds" : "-",
                out.accurate.exact ? "exact" : "-",
                out.first_row.exact ? "exact" : "-", out.span.exact ? "exact" : "-", out.suggested.exact ? "exact" : "-",
                r2, text.c_str());
    std::fflush(stdout);
  }
  std::printf("exact recoveries of %d: front holds %d, accurate %d, first row %d, 5 %% span %d, suggested %d; "
              "load average %s\n",
              count, front, accurate, first_row, span, suggested, load_average().c_str());
  return 0;
}
