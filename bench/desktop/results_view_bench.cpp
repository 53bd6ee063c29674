// One refresh of the results tab as a running search causes it up to every 500 ms: the
// solutions table filled from a 150-item front (two rows selected), the statistics of the two
// shown solutions, the solution plot and the Pareto plot. Goal: at most 100 ms per refresh on
// one core, a fifth of the poll interval. Times are the process's processor time.

#include "desktop_bench_support.hpp"
#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/target/expression_delegate.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solution_plots.hpp"
#include "desktop/views/solution_stats.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/bytecode.hpp"
#include "math/parse/parse.hpp"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int frontItems = 150;
constexpr int dataRows = 400;

// Builds the inputs in dependency order: the data and variable names come before the relation, the
// relation before the search settings, and the search context before the nested context that the
// members are parsed in.
ResultsInputs searchWithFront() {
  auto data = std::make_shared<math::Data_set>();
  math::Data_series s(dataRows, 3);
  for (int r = 0; r < dataRows; ++r) {
    // Column 0 holds the row number from 1, column 1 is x from 0 to 9.975, and column 2 is y as a
    // function of that x.
    s.x[0][r] = r + 1;
    s.x[1][r] = r / 40.0;
    s.x[2][r] = std::sin(r / 40.0) * 3 + 0.5 * (r / 40.0);
  }
  data->series.push_back(std::move(s));
  data->update_stats();
  ResultsInputs in;
  in.settings = std::make_shared<evo::Desktop_settings>();
  in.settings->set_variables({"x", "y"});
  *in.settings->data_original = *data;
  in.settings->set_search_relation(math::Expression::from_string("y = f(x)", in.settings->context), true);
  in.searchSettings = evo::make_search_settings(*in.settings, in.settings->data_holder, true);
  in.reportSettings = evo::make_report_settings(*in.settings, in.settings->data_holder);
  in.results = std::make_shared<evo::Results>();
  in.results->set_search_context(*in.searchSettings, true);
  // The function context comes from the search context set just above, so that call has to stay
  // first. Members are bodies of f, which is why they are parsed here and not in the settings' own
  // context.
  const math::Context& nested = in.results->search_context.function_context.at(0);
  // Ever longer sums of terms, as a front grows from lines to wiggles.
  std::string text = "0.5";
  // The text carries over between turns, so member 1 is member 0 plus one term. For i = 10 the
  // added term is 0.230000*cos(4.25*x).
  for (int i = 0; i < frontItems; ++i) {
    text += " + " + std::to_string(0.1 + i * 0.013) + (i % 3 == 0 ? "*sin(" : i % 3 == 1 ? "*cos(" : "*(") +
            std::to_string(1 + i % 7) + ".25*x)";
    // This runs before the parse, so member 9 is itself the short "9.5*x + 1" and member 10 grows
    // from it. No member gets more than nine added terms.
    if (i % 10 == 9) text = std::to_string(i) + ".5*x + 1";  // restart so that sizes stay varied
    math::Expression e;
    // A result of -1 means the whole text parsed; anything else stops the benchmark.
    if (math::parse_expression(text, nested, e) != -1) throw std::runtime_error("bench formula does not parse");
    evo::Individual<evo::Solution> member;
    member.encoding.equations.push_back(math::Bytecode(e));
    // The error falls from 1 to 1/150 while the second value rises from 3 to 152, so no member
    // beats another in both, as a front requires.
    const double error = 1.0 / (1 + i);
    in.results->solutions.front.emplace_back(member, std::array<double, 2>{error, 3.0 + i});
  }
  return in;
}

void BM_ResultsRefresh(benchmark::State& state) {
  desktop_bench::ensureApplication();
  const ResultsInputs inputs = searchWithFront();
  // Deleted by hand at the end of this function, so an early return added in between would leak
  // it.
  QStandardItemModel* solutions = createSolutionsModel(nullptr);
  EnhancedTableView table;
  table.resize(700, 500);
  table.setModel(solutions);
  ExpressionDelegate delegate(inputs.settings->context);
  // The view does not take ownership of a delegate, so this local has to live as long as the table
  // uses it.
  table.setItemDelegateForColumn(SolutionColumn, &delegate);
  table.horizontalHeader()->setSectionResizeMode(SizeColumn, QHeaderView::ResizeToContents);
  table.horizontalHeader()->setSectionResizeMode(FitColumn, QHeaderView::ResizeToContents);
  table.sortByColumn(SolutionColumn, Qt::AscendingOrder);
  QStandardItemModel stats;
  EnhancedTableView statsTable;
  statsTable.setModel(&stats);
  PlotModel solutionPlot;
  PlotModel paretoPlot;
  RememberedFront remembered;

  // The table is filled first because the shown solutions and colours are read from its model and
  // selection. The front is remembered last, so that the next refresh is given the one from the
  // refresh before it.
  const auto refresh = [&] {
    refreshSolutionsTable(table, *solutions, inputs, remembered, QTime(9, 0));
    QItemSelectionModel& selection = *table.selectionModel();
    const std::vector<int> shown = shownSolutions(*solutions, selection, inputs.frontSize());
    const int colours = solutionColourCount(*solutions, selection);
    buildSolutionPlot(solutionPlot, inputs, shown, colours, 0, selectedSolutionRows(*solutions, selection), "x",
                      ResultsPlotOptions());
    buildParetoPlot(paretoPlot, inputs, shown, colours, 3);
    fillSolutionStats(stats, inputs, shown, statsTable.font());
    fitSolutionStatsTable(statsTable, stats);
    remembered.replace(*inputs.results);
  };
  // Fills the model, so that rows 3 and 40 exist to be selected.
  refresh();
  // Select without a clearing flag adds to the selection, which keeps both rows selected.
  for (const int row : {3, 40})
    table.selectionModel()->select(solutions->index(row, SolutionColumn),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Runs once with the selection in place, so the first build of the two solutions' plots and
  // statistics stays out of the timing.
  refresh();
  for (auto _ : state) refresh();
  state.counters["rows"] = solutions->rowCount();
  delete solutions;
}
// Wall time decides the number of iterations, while the CPU column counts the processor time of
// all the process's threads.
BENCHMARK(BM_ResultsRefresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
