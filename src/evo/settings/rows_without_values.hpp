#pragma once
// The rows a search leaves out because a part of its relation that the data alone give (a
// transformed target side such as log(y), an input expression such as 1/x) has no finite value
// there, as the search computes it: the start warns of them by their row numbers, and the
// figures say how many rows they rest without. A plain record, low enough for the views' side.

#include <cstdint>
#include <string>
#include <vector>

namespace evo {

struct Rows_without_values {
  struct Term {
    // The part as the relation writes it, "log(y)".
    std::string text;
    // The user's numbers of the rows it has no value on (the sheet's row numbers, 1 for the
    // first data row), increasing within each series.
    std::vector<std::int64_t> row_numbers;
  };
  // In the order the relation reads them.
  std::vector<Term> terms;
  // Per series of the data they were found on, its rows that are left out, increasing.
  std::vector<std::vector<std::int32_t>> rows;
  // The rows left out: each once, whatever number of parts has no value on it.
  std::int64_t count = 0;

  bool empty() const { return count == 0; }
};

}  // namespace evo
