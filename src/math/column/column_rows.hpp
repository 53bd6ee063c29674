#pragma once
// The data sources of whole-column evaluation: which rows of which data an evaluation reads.
// Callers build them on their own stack and pass them by pointer; the evaluators only read.

#include "math/column/index.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>
#include <vector>

namespace math {

class Context;
class Data_set_view;
class Expression;
class Bytecode;
struct Data_series;

// Rows of one series of a data-set view: the source of the search's evaluations. The row list
// holds view-row positions within that series; entries need not be ordered, unique or in range.
struct View_rows {
  const Data_set_view* view = nullptr;
  std::int32_t series = 0;
  const std::vector<std::int32_t>* rows = nullptr;
};

// Rows of one data series read as stored (no row mapping, repair or normalisation).
struct Column_rows {
  const Data_series* columns = nullptr;
  const std::vector<std::int32_t>* rows = nullptr;
};

// One call of a nested function (id 21) as the column entry hands it to the program that
// evaluates it: argument i of the call is child i of `call`, evaluated in the caller's
// setting. Lives on the entry's frame for the duration of the call only.
template <class T, class Source>
struct Call_site {
  const Expression* call = nullptr;
  const Data_set_view* view = nullptr;
  std::int32_t series = 0;
  const Index<Vec<T>>* rows = nullptr;
  const Source* source = nullptr;
  const Context* context = nullptr;
  const std::vector<Bytecode>* functions = nullptr;
  Value_stack<Vec<T>>* stack = nullptr;
};

}  // namespace math
