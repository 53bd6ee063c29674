#pragma once
// What the start tab shows and asks, apart from the window: the rate windows, the statistics
// table, the progress plot, the checks of a start, the data warnings, the survey invitation
// and the note after a stop. Each works on plain records, so that it is tested without a
// main window.

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "evo/settings/rows_without_values.hpp"
#include "math/data/variable_options.hpp"

#include <QString>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class PlotModel;
class QStandardItemModel;

namespace evo {
class Desktop_settings;
class Progress_history;
class Results;
}  // namespace evo

namespace math {
class Expression;
}

// The mean of the last values of a quantity.
class MovingAverage {
 public:
  explicit MovingAverage(std::size_t limit) : limit_(limit) {}
  void push(double x);
  // 0 while empty.
  double mean() const;
  void clear() { values_.clear(); }
  std::size_t size() const { return values_.size(); }

 private:
  std::deque<double> values_;
  std::size_t limit_;
};

// The two windows over the last 10 refreshes of the start tab. They belong to no search:
// switching searches keeps their history.
MovingAverage& generationRateWindow();
MovingAverage& evaluationRateWindow();
// Empties both (for tests).
void resetRateWindows();

// The 12 x 2 statistics table of `results`; pushes the results' rates into the rate windows.
void fillStatisticsTable(QStandardItemModel& table, const evo::Results& results);

// Rebuilds the progress plot: one line per label of the history, broken where a label comes
// back after another one.
void fillProgressPlot(PlotModel& plot, const evo::Progress_history& history);

// The error metric of implicit relations, the implicit derivative error.
inline constexpr int implicitDerivativeMetric = 10;

// The rich-text message that refuses a start on this relation, or an empty text.
QString relationProblem(const math::Expression& relation, int functionCount);

// A warning about the data of a search: its text (HTML; names escaped), its kind, "implicit"
// or "variable", and the data-set column whose data it judges (-1 for none).
struct DataWarning {
  QString text;
  QString type;
  int variable = -1;
};
std::vector<DataWarning> dataWarnings(const evo::Desktop_settings& settings);
// The warning of the rows that a part of the relation has no value on, named by the user's row
// numbers ("log(y) has no value on 1 row: row 17").
QString rowsWithoutValueText(const evo::Rows_without_values::Term& term);
// The one box's text for the warnings of a start: a single warning as it is, several as a list
// in their order; empty when there is none. The box's kind for "don't show again" is
// dataWarningsType.
QString dataWarningsText(const std::vector<DataWarning>& warnings);
inline const char* const dataWarningsType = "data";

// Whether the box of `warnings` is shown for a start on `settings`: always for a new search,
// and for a resumed one unless the box was last shown for these settings with the same
// warnings, each on the same data (its variable's values as stored, on the same rows kept for
// the search). A change of the preparation that leaves both alone shows no box again. Records
// in the settings what is shown, so that the record is saved with the project.
bool dataWarningsDue(evo::Desktop_settings& settings, const std::vector<DataWarning>& warnings, bool resume);

// The survey invitation for the last update record, or an empty text when there is none to
// show: too few searches, no address, or an address that is not plain http or https.
QString surveyInvitation(const boost::property_tree::ptree& lastUpdate, int realSearches);

// What a stop does to the start tab's note.
struct StopNote {
  enum Action { hide, show, keep } action = hide;
  QString text;
};
StopNote stopNote(bool cloudInUse, const boost::posix_time::time_duration& searchTime, int cores);

// Where a search runs: this computer's cores (when the local search takes part) and the search
// servers, as the start tab names them.
struct SearchPlace {
  struct Server {
    QString address;  // host:port
    int cores = -1;   // -1: not known (before the search, or before its first report)
    bool lost = false;
  };
  bool local = true;
  int localCores = 0;
  std::vector<Server> servers;
};
// "Where the search runs: 16 cores here + 2 cores on 127.0.0.1:17443", or with the local
// search off "Where the search runs: on servers only (local search is off): 2 cores on
// 127.0.0.1:17443". A server's count is the cores it reports; before its first report the
// address stands alone.
QString searchPlaceText(const SearchPlace& place);
