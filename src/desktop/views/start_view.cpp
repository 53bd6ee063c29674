/*
 * Produces the texts, the statistics rows and the plot series for starting, watching and stopping
 * a search. Most functions work from their arguments alone. What lasts between calls is the pair
 * of rate windows, which fillStatisticsTable feeds and resetRateWindows empties, and a digest of
 * the warnings kept in the settings. Before a search, relationProblem judges the form of the
 * relation, and dataWarnings collects a list that dataWarningsText turns into markup and
 * dataWarningsDue hashes, so that a resume with nothing changed can stay silent.
 */
#include "desktop/views/start_view.hpp"

#include "desktop/data/prepare_tab.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/hash.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QCoreApplication>
#include <QStandardItemModel>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace {

// The functions here belong to no QObject class, so the translation context is named by hand;
// translation files must use the same context name.
QString tr(const char* text) { return QCoreApplication::translate("StartView", text); }

// Counted in samples, not seconds: the time a window spans depends on how often the statistics
// table is filled.
constexpr std::size_t rateWindowLength = 10;

// The model owns an item once it is set. Existing items are reused, so a refresh keeps them along
// with their fonts.
QStandardItem* cell(QStandardItemModel& table, int row, int column) {
  QStandardItem* item = table.item(row, column);
  if (item == nullptr) {
    item = new QStandardItem(QString());
    table.setItem(row, column, item);
  }
  return item;
}

// Takes a value already in percent and keeps three significant digits: 99.96 becomes "100%", and
// 1234 becomes "1.23e+03%".
QString percent(double value) { return QString::number(value, 'g', 3) + QLatin1Char('%'); }

// The address is filled into the anchor piece alone, before the translated pieces are joined on,
// so a percent sign in a translation is not taken for a placeholder.
QString targetHelpLink() {
  return QStringLiteral("<p>") + tr("View how to use the Target Expression, ") +
         QStringLiteral("<a href=\"%1\">").arg(QString::fromLatin1(helpBaseUrl) +
                                               QStringLiteral("target-expression")) +
         tr("click here") + QStringLiteral("</a>.</p>");
}

// Every stored value of data-set column `column`, series by series, into `seed`.
void combineColumn(std::uint64_t& seed, const math::Data_set* data, int column) {
  // Absent data mixes in a marker of its own, so it is told apart from a data set with no series.
  if (data == nullptr) {
    hv::hash_combine(seed, ~std::uint64_t(0));
    return;
  }
  // The counts go in ahead of the values, so the same numbers divided differently, such as {1, 2},
  // {3} and {1}, {2, 3}, feed different sequences to the hash.
  hv::hash_combine(seed, data->series.size());
  for (const math::Data_series& series : data->series) {
    // A series without this column gets a second marker, different from the one for absent data,
    // and the following series are still read.
    if (static_cast<std::size_t>(column) >= series.x.size()) {
      hv::hash_combine(seed, ~std::uint64_t(1));
      continue;
    }
    const hv::aligned_vector<double>& values = series.x[static_cast<std::size_t>(column)];
    hv::hash_combine(seed, hv::hash_int(values.size()));
    for (const double v : values) hv::hash_combine(seed, hv::hash_double(v));
  }
}

}  // namespace

// Each push adds one value, so dropping a single one from the front is enough to hold the window
// to its limit.
void MovingAverage::push(double x) {
  values_.push_back(x);
  if (values_.size() > limit_) values_.pop_front();
}

// Averages the values held so far, so a window not yet full is not pulled towards zero: 10, 20 and
// 30 give 20. An empty window gives 0 / 1 = 0 instead of NaN. A NaN that was pushed makes the mean
// NaN until it has left the window.
double MovingAverage::mean() const {
  const double sum = std::accumulate(values_.begin(), values_.end(), 0.0);
  return sum / static_cast<double>(std::max<std::size_t>(values_.size(), 1));
}

// Made on first use and shared by the whole process, so the rates of one search stay in it until
// resetRateWindows is called.
MovingAverage& generationRateWindow() {
  static MovingAverage window(rateWindowLength);
  return window;
}

MovingAverage& evaluationRateWindow() {
  static MovingAverage window(rateWindowLength);
  return window;
}

// Without this, the first means of a new search would blend in the last rates of the one before.
void resetRateWindows() {
  generationRateWindow().clear();
  evaluationRateWindow().clear();
}

// Every call adds one sample to both rate windows, so filling the table twice from the same
// results counts their rates twice.
void fillStatisticsTable(QStandardItemModel& table, const evo::Results& results) {
  table.setColumnCount(2);
  table.setRowCount(12);
  // All items are made first, because the font and text calls below go straight through the
  // returned pointers.
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 2; ++column) cell(table, row, column);

  // A copy of the cell's own font, so only the size changes. The first cell gets this font at the
  // end, and a later call therefore starts from the same result.
  QFont headingFont = cell(table, 0, 0)->font();
  headingFont.setPointSize(10);

  const evo::Results_statistics& statistics = results.statistics;
  // Pushed before the rows are built, so the means shown include the newest rates.
  generationRateWindow().push(statistics.generation_rate);
  evaluationRateWindow().push(statistics.evaluations_rate);

  const QString indent = QStringLiteral("    ");
  // Stability and maturity are scaled by 100 here, while percent_converged() is used as it comes.
  // The evaluation rate is shown in millions: 2500000 gives "2.50 M".
  const QString rows[12][2] = {
      {tr("Time"), QString()},
      {indent + tr("Search time"), QString::fromStdString(evo::format_duration(statistics.duration))},
      {indent + tr("CPU cores"), QString::number(statistics.cpu_cores)},
      {tr("Performance"), QString()},
      {indent + tr("Generations"), formatAxisNumber(static_cast<double>(statistics.generations), 'g', 5)},
      {indent + tr("Generations/sec"), formatAxisNumber(generationRateWindow().mean(), 'g', 2)},
      {indent + tr("Formula evaluations"),
       formatAxisNumber(static_cast<double>(statistics.evaluations), 'g', 2)},
      {indent + tr("Evaluations/sec"),
       QString::number(evaluationRateWindow().mean() / 1000000.0, 'f', 2) + QStringLiteral(" M")},
      {tr("Confidence"), QString()},
      {indent + tr("Stability"), percent(statistics.stability() * 100.0)},
      {indent + tr("Maturity"), percent(results.maturity() * 100.0)},
      {indent + tr("Percent converged"), percent(results.percent_converged())},
  };
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 2; ++column) cell(table, row, column)->setText(rows[row][column]);
  // The heading rows, whose second cell is empty. These indices must follow when a row is added to
  // or removed from the array above.
  for (int row : {0, 3, 8}) cell(table, row, 0)->setFont(headingFont);
}

// Rebuilds the plot from nothing at each call. History entries that share a label are merged into
// one series, so a form that returns keeps its colour.
void fillProgressPlot(PlotModel& plot, const evo::Progress_history& history) {
  plot.order.clear();
  plot.pointSeries.clear();
  plot.functionSeries.clear();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < history.progress.size(); ++i) {
    const evo::Progress_series& source = history.progress[i];
    const QString label = QString::fromStdString(source.label);
    auto found = plot.pointSeries.find(label);
    PointSeries* series = nullptr;
    if (found == plot.pointSeries.end()) {
      SeriesStyle style;
      style.showPoints = false;
      style.showLine = true;
      style.lineWidth = 2.0;
      style.lineStyle = Qt::SolidLine;
      // The colour follows the entry's place in the history, not the number of series made: with
      // labels A, B, A, C, the last takes index 3 although it is the third series.
      style.lineColor = indexedColor(static_cast<int>(i), 12);
      style.pointColor = style.lineColor;
      series = &plot.addPointSeries(label, PointSeries(style));
    } else {
      // The NaN point breaks the line only when the label just before was different. In A, B, A
      // the second A starts after a gap, while in A, A the two parts join.
      series = &found.value();
      // The same form again after another one: its line resumes with a gap.
      if (i > 0 && !series->points.isEmpty() && source.label != history.progress[i - 1].label)
        series->append(QPointF(nan, nan));
    }
    for (const evo::Progress_series_entry& entry : source.points)
      series->append(QPointF(entry.total_duration_in_seconds, entry.best_fitness));
  }
}

// An empty result means no problem. Only the first problem is reported, so a relation that is no
// equality and has no function gets the equality text.
QString relationProblem(const math::Expression& relation, int functionCount) {
  if (relation.op.id != math::op::EQUATION_EQUAL)
    return tr("<p>The Target Expression must be a valid equality, such as y = f(x).</p>") +
           targetHelpLink();
  if (functionCount == 0)
    return tr("<p>The Target Expression must contain at least one function (<i>f</i>) to search "
              "for, such as <i>y = f(x)</i>.</p>") +
           targetHelpLink();
  return QString();
}

// The list runs from the warning on the relation, through up to four for each variable in column
// order, to those on rows without values. dataWarningsDue hashes the texts in this order, so
// changing it changes the digest.
std::vector<DataWarning> dataWarnings(const evo::Desktop_settings& settings) {
  std::vector<DataWarning> warnings;
  const QString implicitType = QStringLiteral("implicit");
  const QString variableType = QStringLiteral("variable");
  const bool implicitMetric = settings.fitness_metric == implicitDerivativeMetric;
  const math::Expression& relation = settings.search_relation;
  if (implicitMetric && relation.num_variables_used(settings.context) > 2)
    warnings.push_back({tr("Warning: Using 3 or more variables with the implicit derivatives error "
                           "metric setting is experimental."),
                        implicitType});
  const math::Data_set_view* view = settings.full_view.get();
  // Without a view, neither variables nor rows can be judged, and at most the warning on the
  // variable count is returned.
  if (view == nullptr) return warnings;
  // The data as the search will read them, each variable after its own preparation (a
  // normalised one has no large scale or offset left), and as stored where the step that
  // would mend a warning is off: the prepare tab's judgement of its status column.
  const math::Data_set_view raw = rawView(settings);
  // Kept in a local for the rest of the function, because the view below is made from the object
  // it points to.
  const std::shared_ptr<const math::Data_set> preparedData =
      settings.data_holder ? withFreshStats(*settings.data_holder) : nullptr;
  const math::Data_set_view prepared = preparedData ? math::Data_set_view(*preparedData) : math::Data_set_view();
  const auto& names = settings.context.variable_names;
  const int count = static_cast<int>(view->variables.size());
  for (int i = 0; i < count; ++i) {
    // Columns the relation does not use stay silent: with y = f(x), nothing is said about a column
    // z.
    if (!relation.contains_variable(i)) continue;
    // The name comes from the user's file and the dialog renders markup.
    const QString name = i < static_cast<int>(names.size())
                             ? QString::fromStdString(names[i]).toHtmlEscaped()
                             : QString();
    const bool hasOptions = i < static_cast<int>(settings.variable_options.size());
    if (implicitMetric) {
      const bool smoothed = hasOptions && settings.variable_options[i].smooth;
      bool fullSpread = false;
      if (view->data_set != nullptr) {
        const math::Data_stats& stats = view->data_set->column_stats(i);
        // True when the middle half of the values already spans the whole range, as in a column of
        // zeros and ones with quartiles 0 and 1: 1 == 1 - 0. Such a column, like a constant one,
        // gets no advice to smooth. A NaN among these figures makes the comparison false, so the
        // advice stands.
        fullSpread = stats.iqr == stats.max - stats.min;
      }
      if (!smoothed && !fullSpread)
        warnings.push_back({tr("Warning: You're using the implicit derivative error metric, it's "
                               "recommended to smooth the variable '%1' in the Prepare Data settings.")
                                .arg(name),
                            implicitType, i});
    }
    // This is the overload that judges one column, not a recursive call. Its findings are tested
    // one by one below, so a single variable can bring several warnings.
    const DataWarnings found =
        hasOptions ? dataWarnings(prepared, raw, settings.variable_options[static_cast<std::size_t>(i)], i)
                   : DataWarnings{};
    if (found.unnormalized)
      warnings.push_back({tr("Warning: The variable '%1' has a large scale or offset. It's "
                             "recommended to normalize this variable in the Prepare Data view.")
                              .arg(name),
                          variableType, i});
    if (found.outliers)
      warnings.push_back({tr("Warning: The variable '%1' has large outliers. It's recommended to "
                             "remove outliers in the Prepare Data view.")
                              .arg(name),
                          variableType, i});
    if (found.missing)
      warnings.push_back({tr("Warning: The variable '%1' has missing values. It's recommended to "
                             "pick a missing value method in the Prepare Data view.")
                              .arg(name),
                          variableType, i});
  }
  // The search leaves out the rows where a part of the relation that the data give has no
  // value: found by the same rule, on the same settings and data, as the search's own rows.
  for (const evo::Rows_without_values::Term& term : evo::rows_without_values(settings, settings.data_original).terms)
    warnings.push_back({rowsWithoutValueText(term), variableType});
  return warnings;
}

// Names at most ten rows and counts the rest: for twelve rows the text lists ten numbers and then
// " and 2 more".
QString rowsWithoutValueText(const evo::Rows_without_values::Term& term) {
  constexpr std::size_t named = 10;
  const std::size_t count = term.row_numbers.size();
  QStringList numbers;
  for (std::size_t i = 0; i < count && i < named; ++i) numbers << QString::number(term.row_numbers[i]);
  QString rows = numbers.join(QStringLiteral(", "));
  if (count > named) rows += tr(" and %1 more").arg(count - named);
  // The expression comes from the user's typing and the box renders markup.
  const QString expression = QString::fromStdString(term.text).toHtmlEscaped();
  if (count == 1)
    return tr("Warning: %1 has no value on 1 row: row %2. The search leaves it out; its figures say so.")
        .arg(expression, rows);
  return tr("Warning: %1 has no value on %2 rows: rows %3. The search leaves them out; its figures say so.")
      .arg(expression)
      .arg(count)
      .arg(rows);
}

// A single warning is returned bare, and only two or more become a list. The texts go in as
// markup, so names from the user must have been escaped when the warnings were made.
QString dataWarningsText(const std::vector<DataWarning>& warnings) {
  if (warnings.empty()) return QString();
  if (warnings.size() == 1) return warnings.front().text;
  QString text = QStringLiteral("<ul>");
  for (const DataWarning& warning : warnings) text += QStringLiteral("<li>") + warning.text + QStringLiteral("</li>");
  return text + QStringLiteral("</ul>");
}

// False only for a resume whose digest equals the stored one. Otherwise the new digest is stored
// at once, so the next resume with nothing changed returns false. An empty list is digested like
// any other, so true does not mean that there is something to show.
bool dataWarningsDue(evo::Desktop_settings& settings, const std::vector<DataWarning>& warnings, bool resume) {
  std::uint64_t seed = 0;
  hv::hash_combine(seed, warnings.size());
  for (const DataWarning& warning : warnings) {
    const QByteArray text = warning.text.toUtf8();
    // The length goes before the bytes, so that "ab", "c" and "a", "bc" are fed differently.
    hv::hash_combine(seed, hv::hash_int(static_cast<std::uint64_t>(text.size())));
    // The cast gives the same number whether plain char is signed or not, which matters for a
    // digest that travels in a project file.
    for (const char c : text) hv::hash_combine(seed, static_cast<unsigned char>(c));
    // Its variable's column as stored, and the rows the search reads (by their numbers in the
    // prepared data): a step that only changes the values the search reads (normalising or
    // smoothing them) leaves what the warnings judge alone, a step that leaves rows out does not.
    if (warning.variable >= 0) {
      // Either data set may be null; combineColumn then mixes in its marker. A warning with a
      // negative variable counts by its text alone.
      combineColumn(seed, settings.data_original.get(), warning.variable);
      combineColumn(seed, settings.data_holder.get(), 0);
    }
  }
  // Kept in the settings, and so in the project file: opened again, an unchanged resume is not
  // warned again either. A file without it warns as a first start does.
  char digits[17];
  // Sixteen hexadecimal digits and the closing zero fill the buffer exactly. Zero padding keeps
  // the length fixed: 255 becomes 00000000000000ff.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(seed));
  const std::string digest(digits);
  if (resume && settings.data_warnings_shown() == digest) return false;
  settings.set_data_warnings_shown(digest);
  return true;
}

// An empty result means no invitation. A missing or unreadable minimum counts as 10, so nine real
// searches are too few and ten are enough.
QString surveyInvitation(const boost::property_tree::ptree& lastUpdate, int realSearches) {
  const QString address = QString::fromStdString(lastUpdate.get<std::string>("survey.url", ""));
  const int minimum = lastUpdate.get<int>("survey.min_real_searches", 10);
  if (realSearches < minimum || address.isEmpty()) return QString();
  // The address comes from a server and the label opens links: only a web page is offered,
  // and it cannot break out of its attribute.
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
    return QString();
  // Encoding comes first and escaping second: an ampersand between query parameters becomes an
  // entity, which the label turns back when it reads the attribute.
  const QString href = QString::fromLatin1(url.toEncoded()).toHtmlEscaped();
  return tr("Tell us how you use Plexadyne while your search continues, <a href=\"%1\">click here</a>.")
      .arg(href);
}

// Returns the note as default-made when there is nothing to say, with keep when this machine has
// cores enough, and with show and a text otherwise.
StopNote stopNote(bool cloudInUse, const boost::posix_time::time_duration& searchTime, int cores) {
  StopNote note;
  if (cloudInUse) return note;
  // Special durations are sorted out before the comparison: only positive infinity counts as long,
  // and an undefined time does not. Exactly 120 seconds is not yet long.
  const bool longSearch = searchTime.is_special()
                              ? searchTime.is_pos_infinity()
                              : searchTime > boost::posix_time::seconds(120);
  // Without a core count (fresh statistics, or a search on servers only) there is no factor.
  if (!longSearch || cores < 1) return note;
  // Divided as floating point and rounded up: 16 cores give 8, 48 give 3 and 100 give 2. From 128
  // cores on the factor is 1, and the note is keep.
  const int factor = static_cast<int>(std::ceil(128.0 / cores));
  if (factor <= 1) {
    note.action = StopNote::keep;
    return note;
  }
  note.action = StopNote::show;
  note.text = tr("You could search <b>%1x</b> deeper by enabling the cloud.").arg(factor);
  return note;
}

// Eight local cores and a server "host" with two give "Where the search runs: 8 cores here + 2
// cores on host".
QString searchPlaceText(const SearchPlace& place) {
  QStringList servers;
  // A negative core count leaves the bare address, while zero is still written as a count.
  for (const SearchPlace::Server& server : place.servers) {
    // The count says what it counts, as "16 cores here" does: "2 on" read as a number run into
    // the sentence.
    QString part = server.cores < 0   ? server.address
                   : server.cores == 1 ? tr("1 core on %1").arg(server.address)
                                       : tr("%1 cores on %2")
                                             .arg(server.cores)
                                             .arg(server.address);
    // A lost server stays in the list with its cores and is only marked.
    if (server.lost) part += QStringLiteral(" ") + tr("(lost)");
    servers << part;
  }
  const QString title = tr("Where the search runs:") + QStringLiteral(" ");
  // Needs at least one server: with local search off and no servers, the text goes on to the count
  // of local cores.
  if (!place.local && !servers.isEmpty())
    return title + tr("on servers only (local search is off):") + QStringLiteral(" ") + servers.join(QStringLiteral(" + "));
  const QString here = place.localCores == 1 ? tr("1 core here")
                                             : tr("%1 cores here").arg(place.localCores);
  if (servers.isEmpty()) return title + here;
  return title + here + QStringLiteral(" + ") + servers.join(QStringLiteral(" + "));
}
