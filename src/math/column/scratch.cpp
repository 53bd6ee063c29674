// One thread-local object per accessor. A function-local thread_local is created on the
// thread's first call and destroyed when the thread ends; for the main thread that happens
// before the process-wide counters the stacks report to are destroyed.

#include "math/column/scratch.hpp"

namespace math {

namespace {

// Distinct tags keep the four Index<...> accessors of one type apart (they are one type).
template <class T, int Tag>
T* thread_object() {
  thread_local T object{};
  return &object;
}

enum Tag : int { value_tag, stack_tag, index_tag, list_tag };

}  // namespace

float* tls_float() { return thread_object<float, value_tag>(); }
Value_stack<float>* tls_value_stack_float() { return thread_object<Value_stack<float>, stack_tag>(); }
Index<float>* tls_index_float() { return thread_object<Index<float>, 10 + index_tag>(); }
std::vector<Index<float>>* tls_index_list_float() {
  return thread_object<std::vector<Index<float>>, 10 + list_tag>();
}

double* tls_double() { return thread_object<double, value_tag>(); }
Value_stack<double>* tls_value_stack_double() { return thread_object<Value_stack<double>, stack_tag>(); }
Index<double>* tls_index_double() { return thread_object<Index<double>, 20 + index_tag>(); }
std::vector<Index<double>>* tls_index_list_double() {
  return thread_object<std::vector<Index<double>>, 20 + list_tag>();
}

Vec<double>* tls_vec_double() { return thread_object<Vec<double>, value_tag>(); }
Value_stack<Vec<double>>* tls_value_stack_vec_double() {
  return thread_object<Value_stack<Vec<double>>, stack_tag>();
}
Index<Vec<double>>* tls_index_vec_double() { return thread_object<Index<Vec<double>>, 30 + index_tag>(); }
std::vector<Index<Vec<double>>>* tls_index_list_vec_double() {
  return thread_object<std::vector<Index<Vec<double>>>, 30 + list_tag>();
}

Vec<float>* tls_vec_float() { return thread_object<Vec<float>, value_tag>(); }
Value_stack<Vec<float>>* tls_value_stack_vec_float() {
  return thread_object<Value_stack<Vec<float>>, stack_tag>();
}
Index<Vec<float>>* tls_index_vec_float() { return thread_object<Index<Vec<float>>, 40 + index_tag>(); }
std::vector<Index<Vec<float>>>* tls_index_list_vec_float() {
  return thread_object<std::vector<Index<Vec<float>>>, 40 + list_tag>();
}

}  // namespace math
