#include "desktop/data/date_display.hpp"

#include "utility/sheet/date_text.hpp"
#include "utility/sheet/time_value.hpp"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <cstdio>

namespace {

namespace pt = boost::posix_time;

bool digitAt(std::string_view text, std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; }

// Digits from `i`, between `least` and `most` of them; `i` moves past them.
bool digits(std::string_view text, std::size_t& i, int least, int most) {
  int n = 0;
  while (n < most && digitAt(text, i)) {
    ++i;
    ++n;
  }
  return n >= least;
}

// "M/D/YYYY" with an optional " H:MM" or " H:MM:SS": the form the sheet writes its date-times
// in. A two-digit year is left alone, since which century it means is the reader's guess.
bool inSheetForm(std::string_view text) {
  std::size_t i = 0;
  if (!digits(text, i, 1, 2) || i >= text.size() || text[i++] != '/') return false;
  if (!digits(text, i, 1, 2) || i >= text.size() || text[i++] != '/') return false;
  if (!digits(text, i, 4, 4)) return false;
  if (i == text.size()) return true;
  if (text[i++] != ' ' || !digits(text, i, 1, 2) || i >= text.size() || text[i++] != ':') return false;
  if (!digits(text, i, 2, 2)) return false;
  if (i == text.size()) return true;
  return text[i++] == ':' && digits(text, i, 2, 2) && i == text.size();
}

}  // namespace

QString displayedDateText(std::string_view sheetText) {
  // Most cells are numbers or words: only a digit can start a date.
  if (!digitAt(sheetText, 0) || sheetText.find('/') == std::string_view::npos || !inSheetForm(sheetText)) return {};
  // Read by the sheet's own reader, so that the date shown is the date the search gets.
  const pt::ptime time = hv::parse_time(sheetText, [] { return boost::gregorian::date(2000, 1, 1); });
  if (time.is_special()) return {};
  const boost::gregorian::date date = time.date();
  const pt::time_duration clock = time.time_of_day();
  char buffer[40];
  if (clock.total_seconds() == 0)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(date.year()),
                  static_cast<int>(date.month()), static_cast<int>(date.day()));
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<int>(date.month()), static_cast<int>(date.day()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
  return QString::fromLatin1(buffer);
}

std::string sheetDateText(const QString& typed) {
  const QString trimmed = typed.trimmed();
  // Only the ISO form: a text of the sheet's own form, or any other, stays as typed.
  if (trimmed.size() < 10 || trimmed.at(4) != QLatin1Char('-') || !trimmed.at(0).isDigit()) return {};
  const std::string text = trimmed.toStdString();
  return hv::sheet_time_text(hv::read_date_time(text, hv::Date_form{}));
}
