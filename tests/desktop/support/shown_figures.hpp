#pragma once
// A report prints a figure to six significant digits where the results tab shows it with more
// (formatAxisNumber). Rounding the tab's text again to six digits is a second rounding, which
// can end one unit of the last digit away from the report's single one (3.9502750 shown, the
// figure 3.95027496, printed 3.95027): the two agree when they lie within half a unit of the
// sixth digit of each other, and a little more for the tab's own rounding.

#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace plx_test {

inline ::testing::AssertionResult sameToSixDigits(const QString& printed, const QString& shown) {
  bool printedNumber = false, shownNumber = false;
  const double p = printed.toDouble(&printedNumber);
  const double s = shown.toDouble(&shownNumber);
  if (!printedNumber || !shownNumber)
    return ::testing::AssertionFailure() << "not numbers: printed \"" << printed.toStdString() << "\", shown \""
                                         << shown.toStdString() << "\"";
  if (p == s) return ::testing::AssertionSuccess();
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(s))) - 5);
  if (std::fabs(p - s) <= 0.501 * unit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed " << printed.toStdString() << " is not the shown "
                                       << shown.toStdString() << " to six digits";
}

}  // namespace plx_test
