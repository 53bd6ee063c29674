// The two double-precision walks over a data view: the search form, which gives nested-function
// calls their value from the candidate's programs, and the interface form, which has no
// function bodies and gives such calls NaN.

#include "math/row/tree_walk.hpp"
#include "math/row/view_walk.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

using Programs = std::vector<Bytecode>;

struct Search_walk : View_row_double,
                     No_function_bodies<double, View_row, Programs>,
                     No_statistics<double, View_row, Programs> {
  using Functions = Programs;
};

struct Interface_walk : View_row_double,
                        No_function_bodies<double, View_row, Programs>,
                        No_statistics<double, View_row, Programs> {
  using Functions = Programs;
};

}  // namespace

void Expression::evaluate_row_double_set(const Data_set_view* view, int series, const int* row,
                                         const View_row* source, const Context* context,
                                         const std::vector<Bytecode>* programs,
                                         Value_stack<double>& stack, double* out) const {
  Tree_walk<Search_walk>::entry(*this, view, series, row, source, context, programs, stack, out);
}

void Expression::walk_row_double_set(const Data_set_view* view, int series, const int* row,
                                     const View_row* source, const Context* context,
                                     const std::vector<Bytecode>* programs, int depth,
                                     Value_stack<double>& stack, double* out) const {
  Tree_walk<Search_walk>::walk(*this, view, series, row, source, context, programs, depth, stack, out);
}

void Expression::evaluate_row_double(const Data_set_view* view, int series, const int* row,
                                     const View_row* source, const Context* context,
                                     const std::vector<Bytecode>* programs,
                                     Value_stack<double>& stack, double* out) const {
  Tree_walk<Interface_walk>::entry(*this, view, series, row, source, context, programs, stack, out);
}

void Expression::evaluate_deep_row_double(const Data_set_view* view, int series, const int* row,
                                          const View_row* source, const Context* context,
                                          const std::vector<Bytecode>* programs, int depth,
                                          Value_stack<double>& stack, double* out) const {
  Tree_walk<Interface_walk>::walk(*this, view, series, row, source, context, programs, depth, stack,
                                  out);
}

}  // namespace math
