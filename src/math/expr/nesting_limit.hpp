#pragma once
// The deepest nesting any recursive reader or walker of expressions and contexts accepts.
//
// Trees and contexts are recursive, and so are the archive loaders, the parser and the tree
// walkers. Input from a file, a server or a user could nest without bound and overflow the
// stack; everything that recurses stops at this depth with an error instead. The limit is far
// above what a search or a user builds (a few dozen levels) and far below what a thread's stack
// holds.

namespace math {

inline constexpr int max_nesting_depth = 1000;

}  // namespace math
