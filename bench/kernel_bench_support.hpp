#pragma once
// Operands, the timing loop and registration shared by the kernel benchmarks. Operands hold
// ordinary numbers in [offset, offset + 1) (no subnormals, no NaN), and the result is reused from
// one iteration to the next, as the value stacks reuse it.

#include "math/kernels/vec.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kernel_bench {

using math::Vec;

constexpr std::int64_t row_counts[] = {500, 100000};

template <class T>
Vec<T> stored_rows(std::int64_t n, T offset) {
  Vec<T> v;
  for (std::int64_t i = 0; i < n; ++i) v.data.push_back(offset + T(i % 977) / T(977));
  return v;
}

template <class T>
Vec<T> broadcast_rows(std::int64_t n, T value) {
  Vec<T> v;
  v.count = n;
  v.value = value;
  return v;
}

enum class Shape { stored_stored, broadcast_stored };

// Runs one kernel call per iteration and counts the rows it covers.
template <class T, class Call>
void measure(benchmark::State& state, Vec<T>& out, Call call) {
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(out.data.data());
    benchmark::DoNotOptimize(out.value);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class T>
void binary(benchmark::State& state, void (*kernel)(const Vec<T>&, const Vec<T>&, Vec<T>&),
            Shape shape) {
  const std::int64_t n = state.range(0);
  const Vec<T> a = shape == Shape::stored_stored ? stored_rows<T>(n, 1) : broadcast_rows<T>(n, 1.5);
  const Vec<T> b = stored_rows<T>(n, 1.25);
  Vec<T> out;
  measure(state, out, [&] { kernel(a, b, out); });
}

template <class T>
void unary(benchmark::State& state, void (*kernel)(const Vec<T>&, Vec<T>&)) {
  const std::int64_t n = state.range(0);
  const Vec<T> a = stored_rows<T>(n, 1);
  Vec<T> out;
  measure(state, out, [&] { kernel(a, out); });
}

template <class T>
void ternary(benchmark::State& state,
             void (*kernel)(Vec<T>&, Vec<T>&, Vec<T>&, Vec<T>&), T a_offset) {
  const std::int64_t n = state.range(0);
  Vec<T> a = stored_rows<T>(n, a_offset);
  Vec<T> b = stored_rows<T>(n, 1.25);
  Vec<T> c = stored_rows<T>(n, 1.5);
  Vec<T> out;
  measure(state, out, [&] { kernel(a, b, c, out); });
}

inline const char* shape_name(Shape shape) {
  return shape == Shape::stored_stored ? "/stored_stored" : "/broadcast_stored";
}

template <class... Args>
void add(const std::string& name, Args&&... args) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...);
  for (std::int64_t n : row_counts) b->Arg(n);
}

}  // namespace kernel_bench
