#pragma once
// The prepare tab's work that needs no window: the status of each variable with its data
// warnings, the preview plot's series, the check of a typed option text and the smoothness a
// fit chooses.

#include "math/expr/context.hpp"

#include <QString>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PlotModel;
class QStandardItemModel;

namespace evo {
class Desktop_settings;
struct Variable_options;
}  // namespace evo

namespace math {
class Data_set;
class Data_set_view;
class Spline_set;
}  // namespace math

// Paints like its base but never draws the focus frame of the current cell.
class NoFocusDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Signs that a variable's data needs preparing.
struct DataWarnings {
  bool unnormalized = false;
  bool outliers = false;
  bool missing = false;

  bool any() const { return unnormalized || outliers || missing; }
};

// The rows of the settings' raw data that the outlier and filter steps keep, values as stored
// (missing ones stay missing), no other preparation; an empty view without raw data.
math::Data_set_view rawView(const evo::Desktop_settings& settings);

// A copy of the prepared data with statistics taken afresh from its values. The prepared data
// keep the statistics of the raw data they were written over, which would still find the
// outliers just removed and the scale just normalised: the checks read these instead.
std::shared_ptr<const math::Data_set> withFreshStats(const math::Data_set& prepared);

// Whether any of the five preparation steps is on.
bool isPrepared(const evo::Variable_options& options);

// The warnings of data-set column i: from the prepared view, or from the raw view while the
// step that would mend them is off.
DataWarnings dataWarnings(const math::Data_set_view& prepared, const math::Data_set_view& raw,
                          const evo::Variable_options& options, int i);

// "modified" when prepared, then the warnings that hold, or "skipped" without warnings.
QString variableStatusText(bool prepared, const std::optional<DataWarnings>& warnings);

// Which warnings the rows of one status update showed.
struct StatusSummary {
  bool unnormalized = false;
  bool outliers = false;
  bool missing = false;
};

// What the tab derives from one rebuild of a search's prepared data, kept while the prepared
// data stay the same so that a refresh (a new selection, another tab) does not work it out
// again; when the prepared data are rebuilt off the interface thread, so is this. It belongs to
// the settings whose data_holder is `holder`; the parts are filled as they are first needed.
struct PreviewCache {
  std::shared_ptr<const math::Data_set> holder;
  // The prepared values with statistics taken afresh from them, for the data warnings.
  std::shared_ptr<const math::Data_set> preparedWithStats;
  // A copy of the settings with every variable's smoothing off, rebuilt: what the preview
  // plots. Null until needed (and while no selected variable is smoothed).
  std::shared_ptr<const evo::Desktop_settings> unsmoothed;
  // The smoothing curve of each variable over the unsmoothed data, with the options it was
  // fitted with.
  struct Curve {
    std::string name;
    std::string along;
    std::string weight;
    double amount = 0;
    std::shared_ptr<const math::Spline_set> spline;
  };
  std::vector<Curve> curves;
};

// The cache of `settings`: `cache` itself when it belongs to their prepared data, else a new
// empty one for them.
std::shared_ptr<PreviewCache> previewCacheFor(std::shared_ptr<PreviewCache> cache, const evo::Desktop_settings& settings);


// Writes column 1 of the variable list: each row's status, red with a warning, grey when
// skipped. Warnings are computed while `showWarnings` holds and less than 2000 ms of the
// interface's monotonic clock have passed; later rows read "skipped". An item is rewritten only
// when its text changes, with `updatingFlag` set meanwhile.
// `cache`, when given, must belong to the settings and keeps the prepared statistics.
StatusSummary updateVariableStatuses(QStandardItemModel& list, const evo::Desktop_settings& settings,
                                     bool showWarnings, bool& updatingFlag, PreviewCache* cache = nullptr);

// A row of the variable list chosen for the preview: its variable number and its text.
struct SelectedVariable {
  int index = 0;
  QString name;
};

// The sizes of the preview's points, lines and smoothing curves.
struct PreviewSizes {
  int point = 3;
  int line = 1;
  int curve = 2;
};

// Rebuilds the preview's series: each selected variable against the x-axis text, as the
// search sees it with smoothing off, and the smoothing curve of each smoothed one. `rowCount` is
// the number of selected rows (colours are spread over it); `selected` holds the valid ones.
// `cache`, when given, must belong to the settings; what it lacks is worked out and kept there.
void buildPreviewSeries(PlotModel& plot, const std::shared_ptr<evo::Desktop_settings>& settings,
                        const std::vector<SelectedVariable>& selected, int rowCount, const QString& xAxis,
                        const PreviewSizes& sizes, PreviewCache* cache = nullptr);

// Fills in what the warnings and a preview of `selected` will need. Reads the settings only, so
// it may run on any thread that has them to itself.
void fillPreviewCache(PreviewCache& cache, const evo::Desktop_settings& settings,
                      const std::vector<SelectedVariable>& selected);

// Whether a typed option text may be stored: "<none>" where allowed, or a text that parses
// completely against the context.
bool isValidOptionText(const std::string& text, const math::Context& context, bool noneAllowed);

// What a smoothness choice reads, held apart from the settings so that the choice can run off
// the interface thread while the settings live on: the raw data (shared, not changed while the
// choice runs) and a copy of the context.
struct SmoothChoiceInputs {
  std::shared_ptr<const math::Data_set> data;
  math::Context context;
};
SmoothChoiceInputs smoothChoiceInputs(const evo::Desktop_settings& settings);

// The smoothness a cross-validated fit chooses for `name` along `along` weighted by `weight`
// (a constant weight counts as 1) over the raw data; `current` when nothing could be fitted.
double chooseSmoothAmount(const SmoothChoiceInputs& inputs, const std::string& name, const std::string& along,
                          const std::string& weight, double current);
double chooseSmoothAmount(const evo::Desktop_settings& settings, const std::string& name, const std::string& along,
                          const std::string& weight, double current);
