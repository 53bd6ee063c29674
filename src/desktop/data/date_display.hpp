#pragma once
// How the interface shows the sheet's date-times. The sheet keeps them in the one form its
// column typing reads (month/day/year, "1/1/1974"), which reads as a different date in most of
// the world; the interface shows and takes them in ISO 8601 ("1974-01-01",
// "1974-01-01 13:05:00") whatever the locale, and stores what the user types in that form back
// in the sheet's own.

#include <QString>

#include <string>
#include <string_view>

// The ISO 8601 text of a cell text that is a date-time in the sheet's own form (a four-digit
// year, optionally followed by the time of day); an empty text for any other cell text.
QString displayedDateText(std::string_view sheetText);

// The sheet's own form of a typed ISO 8601 date or date-time (an offset is taken off, so the
// time is in UTC, as the import reads it); an empty text when the text is none.
std::string sheetDateText(const QString& typed);
