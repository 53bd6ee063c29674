#pragma once
// Per-thread evaluation scratch: each thread has its own value stacks, row lists and values,
// created on the thread's first request and deleted when the thread ends (a stack's slots
// leave the resource count with it). Nothing here is ever shared between threads, so nothing
// is locked, and once a thread's objects have grown to its largest job they stop allocating.
//
// Each accessor returns the calling thread's object; two calls on one thread return the same
// object, calls on two threads two different ones, each starting zero or empty.

#include "math/column/index.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <vector>

namespace math {

float* tls_float();
Value_stack<float>* tls_value_stack_float();
Index<float>* tls_index_float();
std::vector<Index<float>>* tls_index_list_float();

double* tls_double();
Value_stack<double>* tls_value_stack_double();
Index<double>* tls_index_double();
std::vector<Index<double>>* tls_index_list_double();

Vec<double>* tls_vec_double();
Value_stack<Vec<double>>* tls_value_stack_vec_double();
Index<Vec<double>>* tls_index_vec_double();
std::vector<Index<Vec<double>>>* tls_index_list_vec_double();

Vec<float>* tls_vec_float();
Value_stack<Vec<float>>* tls_value_stack_vec_float();
Index<Vec<float>>* tls_index_vec_float();
std::vector<Index<Vec<float>>>* tls_index_list_vec_float();

}  // namespace math
