#pragma once
// How far a subtree reaches into its series, so that a window or delay over it costs the rows
// it can reach rather than its stored length.
//
// A subtree evaluated at lag L for row position r reads data only at positions r - L - k with
// k >= `nearest` (and, for the whole-view statistics inside it, at p - L - k for the usable
// positions p of every series). Once L is so large that every one of those positions lies
// before its series' first row, every read gives the NaN a position outside the series gives,
// so the subtree has one and the same value at that lag and at every larger one. A window of n
// positions over it is then a head of positions evaluated one by one, then a run of that one
// value, then (past the int32 lags, which read nothing) a run of NaN: see `window::Tail`.
//
// The bound is conservative where a subtree is not looked into: a call's body reads no earlier
// than position 0 of the lag it is evaluated at (its history lengths are wrapped to 0 or more
// when the body is made) and may contain statistics, so a call counts as reading its arguments,
// position 0 and the whole view.

#include <cstdint>

namespace math {

class Data_set_view;
class Expression;

struct History_reach {
  // False when the subtree could not be looked into (nested beyond the walkers' limit): every
  // window position over it is then evaluated.
  bool bounded = true;
  // Whether anything in the subtree reads the view's rows; a subtree that reads none has the
  // same value at every lag.
  bool reads = false;
  // The smallest k of the positions r - L - k it reads (negative for a delay into later rows).
  std::int64_t nearest = 0;
  // Whether it also reads the usable rows of every series (a statistic or a density).
  bool whole_view = false;
};

History_reach history_reach(const Expression& e);

// A window of n positions over `child` evaluated at lag `lag`, split for window::Tail.
struct Window_split {
  // Positions 0 .. head - 1 are evaluated one by one.
  std::int64_t head = 0;
  // The next `repeats` positions all hold the child's value at position `head`.
  std::int64_t repeats = 0;
};

// Windows of at most this many positions are evaluated position by position: for them the
// bound saves nothing worth the look at the subtree.
inline constexpr std::int64_t short_window = 16;

// The split of a window of n positions (n >= 0) over `child` at lag `lag` for row positions no
// later than `last_row` of the series being evaluated, on `view` (whose longest series bounds
// the whole-view reads). Positions at lags beyond int32 come after head + repeats.
Window_split split_window(std::int64_t n, std::int64_t lag, const Expression& child, const Data_set_view* view,
                          std::int64_t last_row);

}  // namespace math
