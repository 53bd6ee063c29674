#pragma once
// The results tab's solutions table: one row per item of the selected search's front with its
// size, its normalised fit on a green-to-red cell and its display text; rows whose solution
// the previous refresh did not show are highlighted, and the highlight fades within seconds.
// Interface thread only.

#include <QBrush>
#include <QColor>
#include <QString>
#include <QTime>
#include <QVariant>

#include <cstddef>
#include <vector>

class QItemSelectionModel;
class QObject;
class QStandardItem;
class QStandardItemModel;
class QTableView;
struct ResultsInputs;

namespace evo {
class Engine_settings;
class Results;
class Solution;
}  // namespace evo

// The columns of the solutions table.
enum SolutionsColumn { SizeColumn = 0, FitColumn = 1, SolutionColumn = 2 };

// Writes value only when its text form differs from that of the stored data, so that a refresh
// that changes nothing notifies nothing. True when it wrote.
bool setStandardItemDataIfChanged(QStandardItem* item, const QVariant& value, int role);

// brush with its colour moved towards white: k = exp(-|rate * seconds|) of the way left, and
// white itself once k < 0.05. The brush keeps its style.
QBrush fadedBrush(const QBrush& brush, const QColor& white, double seconds, double rate);

// numerator / divisor; 0 when the divisor is 0 or not finite, where the quotient would mean
// nothing (a one-item front under an information criterion).
double normalizedFit(double numerator, double divisor);
// A colour fraction held to [0, 1]; NaN (an error that is not a number) counts as the worst.
double clampedFitFraction(double fraction);
// The two information-criterion metrics, whose fit is the Akaike difference.
bool isInformationCriterionMetric(int metric);

// The Fit cell's text of a fit: three decimals.
QString fitText(double fit);

// The front's fits as the list shows them and the list's orders, decided here alone so that the
// table and the reports that follow its order cannot differ. Two fits whose texts are the same
// are shown alike, and rows shown alike go smallest first: an order the user can see.
struct ListedFits {
  std::vector<int> choiceOrder;   // the model choice's order of front indices
  std::vector<double> fits;       // per front index: the Fit cell's value
  std::vector<double> fractions;  // per front index: its colour's fraction
  std::vector<double> shown;      // per front index: the number the Fit cell's text shows
  std::vector<double> sizes;      // per front index: the size

  // By the fit as shown, then by size.
  bool before(int a, int b) const;
  bool shownAlike(int a, int b) const;
  // The first order: the model choice's (the suggested model first, then by Akaike weight),
  // each run of neighbours shown alike after the first row in the order of `before`. Front
  // indices, first to last.
  std::vector<int> firstOrder() const;
  // The Fit column's order: by `before` alone.
  std::vector<int> fitOrder() const;
};
ListedFits listedFits(const evo::Results& results, const evo::Engine_settings& settings);
// The front indices in the list's first order.
std::vector<int> solutionsListOrder(const evo::Results& results, const evo::Engine_settings& settings);

// The table's model: 10 rows of 3 columns with the headers "Size", "Fit" and "  Solution",
// sorted by SortKeyRole.
QStandardItemModel* createSolutionsModel(QObject* parent);

// The time of day of the interface's wall clock.
QTime currentTimeOfDay();

// The solutions a refresh showed, to find the new ones of the next refresh. One per process:
// switching to another search marks all its rows new.
class RememberedFront {
 public:
  bool contains(const evo::Solution& solution) const;
  void replace(const evo::Results& results);
  void clear();

 private:
  std::vector<evo::Solution> solutions_;
};
RememberedFront& rememberedFront();

struct SolutionsRefresh {
  int rows = 0;     // front items shown
  int newRows = 0;  // of them, not in the remembered front
};

// Refills the table from the front (rows in front order, then sorted by the header's
// column), keeping the selection by size, and fits its rows and columns. The table is left
// with updates and sorting on, also when a display text throws.
SolutionsRefresh refreshSolutionsTable(QTableView& table, QStandardItemModel& model, const ResultsInputs& inputs,
                                       const RememberedFront& remembered, const QTime& now);

// Row heights from the cells' size hints; the Solution column fills the table or grows in steps
// of 32 pixels.
void fitSolutionsTable(QTableView& table, const QStandardItemModel& model);

// One step of the highlight's fade for every row that is not white yet.
void animateSolutionsModel(QStandardItemModel& model, const QTime& now);

// The front indexes of the rows shown in detail, in table order: the selected rows, or the top
// row when nothing is selected; rows without a valid index are left out.
std::vector<int> shownSolutions(const QStandardItemModel& model, const QItemSelectionModel& selection,
                                std::size_t frontSize);
// The sizes of the selected rows, in model order: what tells a front's rows apart, since a
// front holds one item of each size.
std::vector<double> selectedSolutionSizes(const QStandardItemModel& model, const QItemSelectionModel& selection);
// The rows of these sizes selected whole, in one selection change; any other row unselected.
void selectSolutionSizes(const QStandardItemModel& model, QItemSelectionModel& selection,
                         const std::vector<double>& sizes);
// The rows whose Size cell is selected.
int selectedSolutionRows(const QStandardItemModel& model, const QItemSelectionModel& selection);
// How many colours the shown solutions are spread over.
int solutionColourCount(const QStandardItemModel& model, const QItemSelectionModel& selection);
