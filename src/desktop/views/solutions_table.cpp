/*
 * Fills the table of the front's solutions and keeps its order, selection, widths and fading
 * highlights. A refresh remembers the selection as sizes, writes front item j into row j, stores
 * each row's places in the list's orders as sort keys and only then lets the table sort. From then
 * on a row's number says nothing about the front, and the index stored in the solution cell is the
 * way back to it. The plots and statistics get their solutions through that index, while the
 * highlights fade by the time stored in the size cell.
 */
#include "desktop/views/solutions_table.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/shell/local_clock.hpp"
#include "desktop/views/results_inputs.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_cache.hpp"
#include "math/row/nan_last_less.hpp"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <numeric>
#include <cmath>

// Incomplete inputs count as an empty front: a refresh then empties the table, and no stored index
// passes the range check of shownSolutions.
std::size_t ResultsInputs::frontSize() const { return complete() ? results->solutions.size() : 0; }

bool setStandardItemDataIfChanged(QStandardItem* item, const QVariant& value, int role) {
  const QVariant stored = item->data(role);
  // Values are compared by their text, so that a number and a string that read alike count as
  // equal. Validity is compared apart, since an unset role and an empty string both read as empty
  // text.
  if (stored.isValid() == value.isValid() && stored.toString() == value.toString()) return false;
  item->setData(value, role);
  return true;
}

QBrush fadedBrush(const QBrush& brush, const QColor& white, double seconds, double rate) {
  QBrush faded = brush;
  const double k = std::exp(-std::abs(rate * seconds));
  // At a rate of 0.5, k is 0.37 after 2 seconds and falls below 0.05 just after 6 - near enough to
  // snap to plain white, which animateSolutionsModel needs to recognise a finished row. The
  // absolute value makes a time that seems to lie ahead, as after midnight, fade too.
  faded.setColor(k < 0.05 ? white : blendColors(white, brush.color(), k));
  return faded;
}

double normalizedFit(double numerator, double divisor) {
  // A front whose largest error is 0 or not finite gets a fit of 0 throughout instead of a
  // division that yields inf or NaN. A NaN numerator still passes through.
  if (divisor == 0 || !std::isfinite(divisor)) return 0;
  return numerator / divisor;
}

double clampedFitFraction(double fraction) {
  // std::clamp would hand NaN back, as its comparisons with NaN are all false; here it counts as
  // the worst fraction.
  if (std::isnan(fraction)) return 1;
  return std::clamp(fraction, 0.0, 1.0);
}

// For these metrics the fit is made from Akaike differences, for the others from the errors
// themselves; the table and the statistics both ask here, so that they agree.
bool isInformationCriterionMetric(int metric) { return metric == 14 || metric == 15; }

QStandardItemModel* createSolutionsModel(QObject* parent) {
  auto* model = new QStandardItemModel(10, 3, parent);
  model->setHeaderData(SizeColumn, Qt::Horizontal, QStringLiteral("Size"), Qt::EditRole);
  model->setHeaderData(FitColumn, Qt::Horizontal, QStringLiteral("Fit"), Qt::EditRole);
  model->setHeaderData(SolutionColumn, Qt::Horizontal, QStringLiteral("  Solution"), Qt::EditRole);
  model->setHeaderData(SolutionColumn, Qt::Horizontal, int(Qt::AlignLeft), Qt::TextAlignmentRole);
  // Said on every header, since the order is by none of the columns shown.
  const QString order = QObject::tr(
      "Sorted by Akaike weight, most plausible model first. The criterion is the corrected Akaike information "
      "criterion (AICc): the model's error on the rows it was measured on, as a likelihood (Gaussian noise for "
      "squared errors, Laplace noise for absolute errors), weighed against its fitted parameters: every "
      "constant, weight and intercept, and the noise scale. The suggested model leads: the smallest whose "
      "criterion is within the sampling spread of the best; a model with as many parameters as rows less two, "
      "or more, is never suggested. Fits shown alike are listed smallest model first. Click a header to sort by "
      "that column.");
  const QString fit = QObject::tr(
      "Fit: the model's error relative to the largest error of the front (for the information-criterion "
      "metrics, its Akaike difference relative to the largest). Lower is better: 0 is the best.");
  model->setHeaderData(SizeColumn, Qt::Horizontal, QObject::tr("Size: the model's complexity.") + "\n\n" + order,
                       Qt::ToolTipRole);
  model->setHeaderData(FitColumn, Qt::Horizontal, fit + "\n\n" + order, Qt::ToolTipRole);
  model->setHeaderData(SolutionColumn, Qt::Horizontal, order, Qt::ToolTipRole);
  // The header's sorting goes by the stored keys, not by the cells' text, which would put the
  // solutions in alphabetical order.
  model->setSortRole(SortKeyRole);
  return model;
}

QTime currentTimeOfDay() {
  const boost::posix_time::time_duration t = localNow().time_of_day();
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t.total_milliseconds() % (24 * 3600 * 1000)));
}

// ---- Remembered front ----

bool RememberedFront::contains(const evo::Solution& solution) const {
  return std::any_of(solutions_.begin(), solutions_.end(),
                     [&](const evo::Solution& s) { return evo::same_solution(s, solution); });
}

// The copy is finished before the swap, so that an exception while copying leaves the remembered
// front as it was.
void RememberedFront::replace(const evo::Results& results) {
  std::vector<evo::Solution> copy;
  copy.reserve(results.solutions.size());
  for (const auto& item : results.solutions) copy.push_back(item.object.encoding);
  solutions_.swap(copy);
}

// With nothing remembered, the next refresh counts and highlights every row as new.
void RememberedFront::clear() { solutions_.clear(); }

RememberedFront& rememberedFront() {
  static RememberedFront front;
  return front;
}

// ---- The list's orders ----

QString fitText(double fit) { return QString::number(fit, 'f', 3); }

// Apart from choiceOrder, the lists run parallel to results.solutions and are read by front index.
// The fit goes into the cell's text, the fraction into its colour. With errors, 0.2 against a
// highest error of 0.8 gives a fit of 0.25, whereas the fraction is measured from range.low and is
// 0 for an error equal to it.
ListedFits listedFits(const evo::Results& results, const evo::Engine_settings& settings) {
  ListedFits out;
  const std::size_t n = results.solutions.size();
  if (n == 0) return out;
  const evo::Model_choice choice = evo::choose_model_for_settings(results, settings);
  out.choiceOrder = choice.order;
  const evo::Akaike_weights& akaike = choice.weights;
  const evo::Fitness_range range = results.fitness_range();
  const bool criterion = isInformationCriterionMetric(settings.fitness_metric);
  for (std::size_t j = 0; j < n; ++j) {
    const auto& item = results.solutions[j];
    const double error = item.metrics[0];
    const double fit = criterion ? normalizedFit(akaike.delta[j], akaike.max_delta) : normalizedFit(error, range.high);
    out.fits.push_back(fit);
    out.fractions.push_back(criterion ? fit : normalizedFit(error - range.low, range.span));
    // As the cell shows it, so that two fits shown alike are equal; a text that is no number
    // (nan, inf) stands for the value itself.
    bool ok = false;
    // Fits of 0.1231 and 0.1234 both read back as 0.123, which leaves their order to the sizes.
    const double shown = fitText(fit).toDouble(&ok);
    out.shown.push_back(ok ? shown : fit);
    out.sizes.push_back(item.metrics[1]);
  }
  return out;
}

bool ListedFits::before(int a, int b) const {
  const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
  // Plain < is no valid order once NaN is among the values, and std::stable_sort requires one.
  // Rows equal in both fit and size are before each other in neither direction, so a stable sort
  // leaves them as they were.
  if (!shownAlike(a, b)) return math::nan_last_less(shown[i], shown[j]);
  return math::nan_last_less(sizes[i], sizes[j]);
}

bool ListedFits::shownAlike(int a, int b) const {
  const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
  // Alike means that neither comes before the other; == would hold two NaN fits apart.
  return !math::nan_last_less(shown[i], shown[j]) && !math::nan_last_less(shown[j], shown[i]);
}

// Starts from the model choice's order and sorts only runs of neighbours with the same shown fit.
// Shown fits 0.300, 0.100, 0.100, 0.200 with sizes 9, 7, 3, 5 come out with sizes 9, 3, 7, 5: the
// first row is never moved, the two at 0.100 change places, and the last is a run of its own.
// Equal fits that are not neighbours stay apart.
std::vector<int> ListedFits::firstOrder() const {
  const std::size_t n = shown.size();
  std::vector<int> rows = choiceOrder;
  // The loop below indexes rows up to n, so an order of another length is replaced by the front's
  // own.
  if (rows.size() != n) {
    rows.resize(n);
    std::iota(rows.begin(), rows.end(), 0);
  }
  const auto less = [this](int a, int b) { return before(a, b); };
  // The suggested model stays first whatever its fit.
  for (std::size_t start = 1; start < n;) {
    std::size_t end = start + 1;
    while (end < n && shownAlike(rows[start], rows[end])) ++end;
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(end),
                     less);
    start = end;
  }
  return rows;
}

// Here the suggested model gets no special place. Ties in both fit and size keep the front's
// order.
std::vector<int> ListedFits::fitOrder() const {
  std::vector<int> rows(shown.size());
  std::iota(rows.begin(), rows.end(), 0);
  std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) { return before(a, b); });
  return rows;
}

std::vector<int> solutionsListOrder(const evo::Results& results, const evo::Engine_settings& settings) {
  return listedFits(results, settings).firstOrder();
}

// ---- Refresh ----

namespace {

// Never returns null: a missing cell is created, and the model owns it from then on.
QStandardItem* cellOf(QStandardItemModel& model, int row, int column) {
  QStandardItem* item = model.item(row, column);
  if (item == nullptr) {
    item = new QStandardItem;
    item->setTextAlignment(Qt::AlignCenter);
    model.setItem(row, column, item);
  }
  return item;
}

// Switches the table's updates and sorting back on however the fill ends: a table left
// without them would never show another refresh.
class TableFillGuard {
 public:
  explicit TableFillGuard(QTableView& table) : table_(table) {}
  ~TableFillGuard() {
    // After a fill that ran to its end both are on already and nothing happens. Both are switched
    // on whatever their state was before the fill.
    if (!table_.isSortingEnabled()) table_.setSortingEnabled(true);
    if (!table_.updatesEnabled()) table_.setUpdatesEnabled(true);
  }
  TableFillGuard(const TableFillGuard&) = delete;
  TableFillGuard& operator=(const TableFillGuard&) = delete;

 private:
  QTableView& table_;
};

// The cell's sort key is its place in the list's order of fits (placeRows), set once every row
// is filled.
void fillFitCell(QStandardItem* item, double value, double fraction) {
  setStandardItemDataIfChanged(item, fitText(value), Qt::DisplayRole);
  item->setBackground(QBrush(fractionColor(clampedFitFraction(fraction), 0.9, 1, 1)));
  item->setForeground(QBrush(Qt::white));
  QFont font = item->font();
  font.setWeight(QFont::Bold);
  item->setFont(font);
  // An unselectable cell never reports itself as selected, so whether a row is selected has to be
  // asked of its size or solution cell.
  item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
}

}  // namespace

SolutionsRefresh refreshSolutionsTable(QTableView& table, QStandardItemModel& model, const ResultsInputs& inputs,
                                       const RememberedFront& remembered, const QTime& now) {
  const int n = static_cast<int>(inputs.frontSize());

  QItemSelectionModel* selection = table.selectionModel();
  // Taken before anything is cleared, and as sizes, because the rows are about to be given to
  // other solutions.
  const std::vector<double> selectedSizes = selectedSolutionSizes(model, *selection);

  ListedFits listed;
  if (n > 0) listed = listedFits(*inputs.results, *inputs.searchSettings);

  SolutionsRefresh refresh;
  {
    TableFillGuard guard(table);
    table.setUpdatesEnabled(false);
    // Switching sorting on sorts at once, so it stays off until the keys are set. Meanwhile row j
    // holds front item j, whatever order the table had before.
    table.setSortingEnabled(false);
    selection->clearSelection();
    selection->clearCurrentIndex();
    model.setRowCount(n);

    const QColor highlight = blendColors(table.palette().color(QPalette::Highlight), Qt::white, 0.5);
    evo::Solution_info info;
    // A row whose solution cannot be shown ends the fill: it and the rows after it are left
    // out rather than shown with another solution's cells, and the failure goes on.
    int filled = 0;
    try {
      for (; filled < n; ++filled) {
        const int j = filled;
        const auto& item = inputs.results->solutions[static_cast<std::size_t>(j)];
        const double complexity = item.metrics[1];
        QStandardItem* sizeCell = cellOf(model, j, SizeColumn);
        QStandardItem* fitCell = cellOf(model, j, FitColumn);
        QStandardItem* solutionCell = cellOf(model, j, SolutionColumn);

        setStandardItemDataIfChanged(sizeCell, complexity, SortKeyRole);
        setStandardItemDataIfChanged(sizeCell, complexity, Qt::EditRole);

        fillFitCell(fitCell, listed.fits[static_cast<std::size_t>(j)], listed.fractions[static_cast<std::size_t>(j)]);

        // Done before the row is counted or highlighted, so that a solution that fails here does
        // not add to newRows.
        info.create(inputs.reportSettings, *inputs.results, j);
        const QString text = QString::fromStdString(info.display_text("%.15g"));
        // The remembered front is only read: until the caller replaces it, a further refresh
        // counts the same rows as new again and restarts their fade.
        if (!remembered.contains(item.object.encoding)) {
          ++refresh.newRows;
          sizeCell->setBackground(QBrush(highlight));
          solutionCell->setBackground(QBrush(highlight));
          setStandardItemDataIfChanged(sizeCell, now, ShownTimeRole);
        }
        setStandardItemDataIfChanged(solutionCell, text, Qt::EditRole);
        // Sorting moves the rows, and this index moves with them.
        setStandardItemDataIfChanged(solutionCell, j, FrontIndexRole);
        solutionCell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      }
    } catch (...) {
      model.setRowCount(filled);
      throw;
    }
    refresh.rows = n;
    // The sort keys: places in the list's orders, so that a header click sorts as the list's own
    // order does, ties as the user sees them.
    const std::vector<int> first = listed.firstOrder();
    const std::vector<int> byFit = listed.fitOrder();
    // Rows still equal front indexes here. If first is 2, 0, 1, then row 2 gets key 0, row 0 key 1
    // and row 1 key 2, so an ascending sort by solution gives back exactly that order.
    for (int place = 0; place < n; ++place) {
      const auto p = static_cast<std::size_t>(place);
      setStandardItemDataIfChanged(model.item(first[p], SolutionColumn), place, SortKeyRole);
      setStandardItemDataIfChanged(model.item(byFit[p], FitColumn), place, SortKeyRole);
    }

    // Sorts by the header's current column, so the keys must be complete. The fitting comes after
    // it because heights belong to row positions, not to the solutions in them.
    table.setSortingEnabled(true);
    fitSolutionsTable(table, model);
    table.setUpdatesEnabled(true);
  }

  // With no earlier selection the table is left without one, and shownSolutions falls back to the
  // first row.
  if (!selectedSizes.empty()) selectSolutionSizes(model, *selection, selectedSizes);
  return refresh;
}

std::vector<double> selectedSolutionSizes(const QStandardItemModel& model, const QItemSelectionModel& selection) {
  std::vector<double> sizes;
  for (int r = 0; r < model.rowCount(); ++r) {
    const QStandardItem* size = model.item(r, SizeColumn);
    if (size != nullptr && selection.isSelected(model.index(r, SolutionColumn)))
      sizes.push_back(size->data(SortKeyRole).toDouble());
  }
  return sizes;
}

// A size stands for a solution: when a refresh replaces a solution by another of the same size,
// that one takes over the selection. All rows of a listed size are selected, and a size that has
// left the front selects nothing.
void selectSolutionSizes(const QStandardItemModel& model, QItemSelectionModel& selection,
                         const std::vector<double>& sizes) {
  // One selection change for all the rows: each change redraws the plots and statistics.
  QItemSelection rows;
  for (int r = 0; r < model.rowCount(); ++r) {
    const QStandardItem* size = model.item(r, SizeColumn);
    if (size == nullptr) continue;
    const double key = size->data(SortKeyRole).toDouble();
    if (std::find(sizes.begin(), sizes.end(), key) != sizes.end())
      rows.select(model.index(r, SolutionColumn), model.index(r, SolutionColumn));
  }
  // The Rows flag widens each solution cell to its whole row, without which selectedSolutionRows,
  // which asks the size cells, would count none.
  selection.select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void fitSolutionsTable(QTableView& table, const QStandardItemModel& model) {
  const int rows = model.rowCount();
  const int columns = model.columnCount();
  std::vector<int> widths(static_cast<std::size_t>(columns), 1);
  const int minimumHeight = table.verticalHeader()->minimumSectionSize();
  for (int r = 0; r < rows; ++r) {
    int height = minimumHeight;
    for (int c = 0; c < columns; ++c) {
      QSize hint(1, 1);
      if (model.item(r, c) != nullptr) hint = table.sizeHintForIndex(model.index(r, c));
      height = std::max(height, hint.height());
      widths[static_cast<std::size_t>(c)] = std::max(widths[static_cast<std::size_t>(c)], hint.width());
    }
    // Set only on a difference, which spares the table a new layout for unchanged rows.
    if (table.rowHeight(r) != height) table.setRowHeight(r, height);
  }

  const QScrollBar* bar = table.verticalScrollBar();
  const int s = bar != nullptr && bar->isVisible() ? bar->width() : 0;
  const int available = table.width() - 2 * table.frameWidth() - s;
  for (int c = 0; c < columns; ++c) {
    int w = widths[static_cast<std::size_t>(c)];
    if (c == SolutionColumn) {
      // The widths the header gives the other two: never below its smallest section, and
      // wide enough for the header's text where they size to their contents.
      const QHeaderView* header = table.horizontalHeader();
      int left = 0;
      for (const int other : {SizeColumn, FitColumn}) {
        int width = std::max(widths[static_cast<std::size_t>(other)], header->minimumSectionSize());
        if (header->sectionResizeMode(other) == QHeaderView::ResizeToContents)
          width = std::max(width, header->sectionSizeHint(other));
        left += width;
      }
      // With 400 pixels available and 100 taken by the other columns, a text of 250 is widened to
      // 300 to fill the table. One of 350 does not fit and is rounded up to 352, the next multiple
      // of 32, so that small changes in the longest text leave the width alone.
      if (left + w < available) w = available - left;
      else w = 32 * ((w + 31) / 32);
      // Once the solution column fits into the view, the current cell moves to the size column of
      // its row and is scrolled to. NoUpdate leaves the selection untouched.
      if (table.columnViewportPosition(c) + w <= available) {
        const QModelIndex current = table.selectionModel()->currentIndex();
        if (current.isValid()) {
          const QModelIndex first = model.index(current.row(), SizeColumn);
          table.selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
          table.scrollTo(first);
        }
      }
    }
    if (table.columnWidth(c) != w) table.setColumnWidth(c, w);
  }
}

// Each call fades the colours the last call left rather than the first highlight, so the pace
// depends on how often it is called as well as on the time since the row was shown.
void animateSolutionsModel(QStandardItemModel& model, const QTime& now) {
  const QColor white(Qt::white);
  for (int r = 0; r < model.rowCount(); ++r) {
    QStandardItem* size = model.item(r, SizeColumn);
    QStandardItem* solution = model.item(r, SolutionColumn);
    if (size == nullptr || solution == nullptr) continue;
    const QBrush sizeBrush = size->background();
    const QBrush solutionBrush = solution->background();
    // Finished rows are skipped, so that a table at rest is not written to again.
    if (sizeBrush.color().rgba() == white.rgba() && solutionBrush.color().rgba() == white.rgba()) continue;
    const QVariant stored = size->data(ShownTimeRole);
    // A row that was never highlighted has no time and is aged from midnight.
    const QTime shown = stored.isValid() ? stored.toTime() : QTime(0, 0);
    const double t = shown.msecsTo(now) / 1000.0;
    size->setBackground(fadedBrush(sizeBrush, white, t, 0.5));
    solution->setBackground(fadedBrush(solutionBrush, white, t, 0.5));
  }
}

// The indexes come in the table's current order, not the front's. With nothing selected, the row
// that is on top at the moment stands in.
std::vector<int> shownSolutions(const QStandardItemModel& model, const QItemSelectionModel& selection,
                                std::size_t frontSize) {
  std::vector<int> shown;
  const bool none = !selection.hasSelection();
  for (int r = 0; r < model.rowCount(); ++r) {
    if (!(selection.isSelected(model.index(r, SolutionColumn)) || (r == 0 && none))) continue;
    const QStandardItem* cell = model.item(r, SolutionColumn);
    if (cell == nullptr) continue;
    bool ok = false;
    const int k = cell->data(FrontIndexRole).toInt(&ok);
    // The table may still hold rows of an earlier, longer front, so an index beyond the present
    // one is dropped, as is a cell without an index.
    if (ok && k >= 0 && static_cast<std::size_t>(k) < frontSize) shown.push_back(k);
  }
  return shown;
}

// Counts real selections only: it gives 0 where shownSolutions still returns the top row.
int selectedSolutionRows(const QStandardItemModel& model, const QItemSelectionModel& selection) {
  int count = 0;
  for (int r = 0; r < model.rowCount(); ++r)
    if (selection.isSelected(model.index(r, SizeColumn))) ++count;
  return count;
}

int solutionColourCount(const QStandardItemModel& model, const QItemSelectionModel& selection) {
  // From one to five selected rows the count stays 5, so the colours already given do not change
  // as the selection grows; seven rows give 7.
  return std::max(5, selectedSolutionRows(model, selection));
}
