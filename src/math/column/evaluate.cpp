// The column entry: routes each node of a tree to the variable fetch, the nested-function
// program, the lagged evaluator or the operator dispatch, evaluating children into blocks of
// the thread's value stack. One template over the element type and the data source gives the
// four instances.
//
// Everything one evaluation shares (the sources, the context, the stack, and what the fetch
// can decide once about the row list) travels in one record, so the recursion passes a node
// and an output only.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/routes.hpp"
#include "math/column/small_program.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/kernels/isa_clones.hpp"
#include "math/row/op_formulas.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace math {

namespace {

// Rows per block of a long evaluation: a column of a block is 16 KiB in either element type,
// so that the values an operator reads are still in the first-level cache after the node below
// wrote them. Twice the float rows halve what each node costs per row outside its loop (the
// float evaluations ran some 5-10 % faster so); the doubles a float evaluation of a data set as
// loaded reads (32 KiB) then come from the second-level cache, which keeps up with the rounding.
template <class T>
constexpr std::size_t block_rows = 16384 / sizeof(T);

// Set while a thread evaluates in blocks: an evaluation nested in it (a nested-function
// argument, a lagged subtree) sees one block's rows and must not split them again, nor reuse
// the block scratch below.
thread_local bool blocks_active = false;

struct Block_guard {
  Block_guard() { blocks_active = true; }
  ~Block_guard() { blocks_active = false; }
  Block_guard(const Block_guard&) = delete;
  Block_guard& operator=(const Block_guard&) = delete;
};

// The row list of one block, by the block's place in the evaluation. A list that is one run of
// view rows gives every block a run too, and the same one at every evaluation over that list
// (a search scores every candidate over the same rows): a block whose list is known to hold
// that run already is not copied again. Nothing but the block loop writes these lists.
struct Block_list {
  std::vector<std::int32_t> rows;
  // rows is first, first + 1, ... (all of it).
  bool run = false;
  std::int32_t first = 0;
};

Block_list& block_list_scratch(std::size_t block) {
  thread_local std::vector<Block_list> lists;
  if (lists.size() <= block) lists.resize(block + 1);
  return lists[block];
}

// The block's list becomes all[start, start + m); `run`: all is one run of view rows.
const std::vector<std::int32_t>& block_row_list(std::size_t block, const std::vector<std::int32_t>& all,
                                                std::size_t start, std::size_t m, bool run) {
  Block_list& list = block_list_scratch(block);
  const std::int32_t first = all[start];
  if (run && list.run && list.first == first && list.rows.size() == m) return list.rows;
  list.rows.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                   all.begin() + static_cast<std::ptrdiff_t>(start + m));
  list.run = run;
  list.first = first;
  return list.rows;
}

template <class T>
Vec<T>& block_value_scratch() {
  thread_local Vec<T> value;
  return value;
}

// Per nesting level of the entry on this thread: the data-set rows of a row list, for the plan,
// and the gathered stored values of the first few variables over a row list that is not one
// run. One set per level, since an evaluation may run another one (a nested-function argument)
// while its own plan and gathered values are still in use; the lists keep their capacity.
constexpr std::size_t remembered_variables = 16;

struct Level_lists {
  std::vector<std::int32_t> rows;
  std::array<std::vector<double>, remembered_variables> gathered;
  std::array<std::vector<float>, remembered_variables> gathered_floats;
};

class Level_scratch {
 public:
  Level_scratch() : level_(depth()++) {
    auto& levels = pool();
    if (levels.size() <= level_) levels.resize(level_ + 1);
  }
  ~Level_scratch() { --depth(); }
  Level_scratch(const Level_scratch&) = delete;
  Level_scratch& operator=(const Level_scratch&) = delete;
  // Looked up at each use: a deeper level may grow the pool, which moves the records (their
  // buffers stay where they are).
  Level_lists& lists() { return pool()[level_]; }

 private:
  static std::size_t& depth() {
    thread_local std::size_t d = 0;
    return d;
  }
  static std::vector<Level_lists>& pool() {
    thread_local std::vector<Level_lists> levels;
    return levels;
  }
  std::size_t level_;
};

// The loops of arithmetic on stored stretches (x: a stretch of stored doubles rounded to T as
// read, or of their float mirror, read as it is; o: the output, in place where it is also an
// operand). Each has AVX-512 and AVX2 variants chosen
// at run time; every variant performs the same IEEE operations element by element (no contraction, no
// reassociation), so they give the same bits. With Check, a loop also notes whether any stored
// value it read is one the view repairs (an infinity or a NaN), and returns 1 if so: the first
// use of a stretch in a block checks it on the way, rather than in a pass of its own.
#if defined(__clang__)
// Clang clones no function templates: there each loop runs through on_best_isa, whose three
// flattened entries, AVX-512, AVX2 and baseline, compile the loop into each and are chosen at
// run time.
#define PLX_STRETCH_LOOP
template <class F>
__attribute__((target("avx512f"), flatten)) auto on_avx512(F& f) {
  return f();
}
template <class F>
__attribute__((target("avx2"), flatten)) auto on_avx2(F& f) {
  return f();
}
template <class F>
__attribute__((flatten)) auto on_baseline(F& f) {
  return f();
}
enum class Isa : std::uint8_t { baseline, avx2, avx512 };
inline Isa best_isa() {
  static const Isa isa = __builtin_cpu_supports("avx512f") ? Isa::avx512
                         : __builtin_cpu_supports("avx2")  ? Isa::avx2
                                                           : Isa::baseline;
  return isa;
}
template <class F>
auto on_best_isa(F f) {
  switch (best_isa()) {
    case Isa::avx512: return on_avx512(f);
    case Isa::avx2: return on_avx2(f);
    default: return on_baseline(f);
  }
}
#else
#define PLX_STRETCH_LOOP PLX_ISA_CLONES
// The loop calling this is cloned already.
template <class F>
auto on_best_isa(F f) {
  return f();
}
#endif

// The bits a loop accumulates to note values the view may repair: v - v is +0 (all bits clear)
// for every finite v and a NaN (some bits set) for an infinity or a NaN, so OR-ing its bits over
// a stretch notes whether any such value was read, in two cheap operations per element. The
// test is on the value as rounded to T: in float a finite double beyond the float range rounds
// to an infinity and is noted too, and then merely takes the general path.
template <class T>
using Missing_bits = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;

// Stored value x as read: rounded to T, noted in `missing` when Check.
template <bool Check, class T, class S>
inline T read(S x, Missing_bits<T>& missing) {
  const T v = static_cast<T>(x);
  if constexpr (Check) missing |= std::bit_cast<Missing_bits<T>>(static_cast<T>(v - v));
  return v;
}

// o becomes the n elements e(0), e(1), ..., written in one counted loop that the compiler
// vectorises (e is inlined into it). Growing o leaves its new elements unset; the loop writes
// every one. Returns whether any element noted a missing value.
template <class T, class E>
inline std::uint32_t generate(Column_buffer<T>& o, std::size_t n, E e) {
  if (o.size() != n) o.resize(n);
  T* out = o.data();
  return on_best_isa([&]() -> std::uint32_t {
    Missing_bits<T> missing = 0;
    for (std::size_t i = 0; i < n; ++i) out[i] = e(i, missing);
    return missing != 0 ? 1 : 0;
  });
}

template <bool Check, class T, class F, class A, class B>
PLX_STRETCH_LOOP std::uint32_t stretch_stretch(Column_buffer<T>& o, const A* a, const B* b, std::size_t n, F f) {
  return generate(o, n, [&](std::size_t i, Missing_bits<T>& m) {
    const T x = read<Check, T>(a[i], m);
    return f(x, read<Check, T>(b[i], m));
  });
}
template <bool Check, class T, class F, class S>
PLX_STRETCH_LOOP std::uint32_t stretch_number(Column_buffer<T>& o, const S* a, T c, std::size_t n, F f) {
  return generate(o, n, [&](std::size_t i, Missing_bits<T>& m) { return f(read<Check, T>(a[i], m), c); });
}
template <bool Check, class T, class F, class S>
PLX_STRETCH_LOOP std::uint32_t number_stretch(Column_buffer<T>& o, T c, const S* b, std::size_t n, F f) {
  return generate(o, n, [&](std::size_t i, Missing_bits<T>& m) { return f(c, read<Check, T>(b[i], m)); });
}
template <bool Check, class T, class F, class S>
PLX_STRETCH_LOOP std::uint32_t stretch_column(Column_buffer<T>& o, const S* a, const T* y, std::size_t n, F f) {
  return generate(o, n, [&](std::size_t i, Missing_bits<T>& m) { return f(read<Check, T>(a[i], m), y[i]); });
}
template <bool Check, class T, class F, class S>
PLX_STRETCH_LOOP std::uint32_t column_stretch(Column_buffer<T>& o, const T* x, const S* b, std::size_t n, F f) {
  return generate(o, n, [&](std::size_t i, Missing_bits<T>& m) { return f(x[i], read<Check, T>(b[i], m)); });
}
// o[i] = a[i] rounded to T, noting missing values.
template <class T>
PLX_STRETCH_LOOP std::uint32_t copy_checked(Column_buffer<T>& o, const double* a, std::size_t n) {
  return generate(o, n, [&](std::size_t i, Missing_bits<T>& m) { return read<true, T>(a[i], m); });
}
// In place: o[i] = f(a[i], o[i]), and o[i] = f(o[i], b[i]).
template <class T, class F, class S>
PLX_STRETCH_LOOP void stretch_onto(T* o, const S* a, std::size_t n, F f) {
  on_best_isa([&] {
    for (std::size_t i = 0; i < n; ++i) o[i] = f(static_cast<T>(a[i]), o[i]);
  });
}
template <class T, class F, class S>
PLX_STRETCH_LOOP void onto_stretch(T* o, const S* b, std::size_t n, F f) {
  on_best_isa([&] {
    for (std::size_t i = 0; i < n; ++i) o[i] = f(o[i], static_cast<T>(b[i]));
  });
}

// Runs loop<Check>(args...) with Check as the run-time `check`.
template <class Loop>
std::uint32_t checked_if(bool check, Loop loop) {
  return check ? loop(std::true_type{}) : loop(std::false_type{});
}

// Whether a result computed in `operand`'s buffer may move to `out` by exchanging buffers:
// only between buffers of one capacity, so that each slot keeps the capacity it has and a
// repeated evaluation allocates nothing and grows nothing.
template <class T>
bool may_move(const Vec<T>& operand, const Vec<T>& out) {
  return operand.data.capacity() == out.data.capacity();
}

#undef PLX_STRETCH_LOOP

// A stretch of stored values an Input Variable reads directly: its values (null: none), the
// variable, and whether it is known to hold no value the view repairs. The float evaluation of
// a prepared data set reads the same stretch in the data set's float mirror when it has one:
// the values as the float fetch rounds them, half the bytes and no rounding per node.
struct Stretch {
  const double* values = nullptr;
  const float* floats = nullptr;
  std::int32_t variable = -1;
  bool clean = false;

  bool found() const { return values != nullptr || floats != nullptr; }
};

template <class T, class Source>
class Column_entry {
 public:
  Column_entry(const Data_set_view* view, int series, const Index<Vec<T>>* rows, const Source* source,
               const Context* context, const std::vector<Bytecode>& functions, Value_stack<Vec<T>>* stack)
      : view_(view), series_(series), rows_(rows), source_(source), context_(context), functions_(functions),
        stack_(stack) {}

  // The public entry. A long row list is evaluated in blocks of rows, so that every column a
  // node reads or writes stays in the first-level cache: each operator is still chosen once per
  // node and block and runs one loop over the block. Every operator of the column path is
  // computed row by row, so the blocks give exactly the values of one pass; a value the same in
  // every row (a broadcast) is so in every block, and becomes the broadcast over all rows.
  void evaluate_rows(const Expression& node, Vec<T>* out) {
    // A short list: one flat program (small_program.hpp).
    if (!rows_->empty() && rows_->size() <= column::small_rows && source_->rows == rows_)
      return column::Small_evaluation<T, Column_entry>(*this).run(node, out);
    if (rows_->size() <= block_rows<T> || source_->rows != rows_ || blocks_active) return evaluate(node, out);
    const Block_guard guard;
    const std::vector<std::int32_t>& all = *rows_;
    const std::size_t n = all.size();
    // Blocks of one length (the last one at most a few rows shorter), so that the columns a
    // block leaves in the stack's slots are already of the next block's length.
    const std::size_t blocks = (n + block_rows<T> - 1) / block_rows<T>;
    const std::size_t length = (n + blocks - 1) / blocks;
    // The rows' plan is worked out once for the whole list; each block takes its part.
    const bool whole = plan_whole();
    const column::Row_plan all_plan = plan_;
    // A consecutive plan means the listed view rows are one run (plan_rows checks both).
    const bool run = whole && all_plan.consecutive;
    block_list_scratch(blocks - 1);  // every block's list in place before the first is used
    Vec<T>& part = block_value_scratch<T>();
    Source block_source = *source_;
    source_ = &block_source;
    bool stored = false;
    for (std::size_t start = 0, b = 0; start < n; start += length, ++b) {
      const std::size_t m = std::min(length, n - start);
      const std::vector<std::int32_t>& block = block_row_list(b, all, start, m, run);
      block_source.rows = &block;
      rows_ = &block;
      planned_ = whole;
      if (whole) {
        plan_ = part_of(all_plan, start);
        state_.fill(Known::unasked);
      }
      evaluate(node, &part);
      if (part.count != 0) {
        // Row-independent: one number for every row.
        column::broadcast_into(*out, static_cast<std::int64_t>(n), part.value);
        return;
      }
      if (!stored) {
        out->count = 0;
        out->data.clear();
        out->data.reserve(n);
        stored = true;
      }
      out->data.append(part.data.begin(), part.data.end());
    }
  }

  void evaluate(const Expression& node, Vec<T>* out) {
    const std::int32_t id = node.op.id;
    if (id == op::INPUT_VARIABLE) return variable(node.op.x_index, *out);
    if (id == op::FUNCTION) return call(node, *out);
    // Unknown ids and operators without a column form: the lagged evaluator at lag 0, whatever
    // the children.
    if (!op::has_column_kernel(id))
      return column::lagged(node, view_, series_, rows_, source_, context_, functions_, 0, stack_, out);
    const std::int32_t arity = op::arity(id);
    const std::int32_t n = static_cast<std::int32_t>(node.args.size());
    if (n == arity) return exact(node, arity, *out);
    // More children than operands folds from the left for one- and two-operand operators; a
    // leaf or a three-operand operator with extra children has no defined fold, so NaN.
    if (n > arity && (arity == 1 || arity == 2)) return fold(node, *out);
    column::nan_broadcast(*rows_, *out);
  }

 private:
  void exact(const Expression& node, std::int32_t n, Vec<T>& out) {
    const Stack_slots<Vec<T>> block(*stack_, static_cast<std::uint64_t>(n));
    if constexpr (std::is_same_v<Source, View_rows>) {
      if (n == 2 && node.op.id >= op::ADD && node.op.id <= op::DIVIDE && arithmetic_on_stretch(node, block, out))
        return;
    }
    for (std::int32_t i = n - 1; i >= 0; --i) evaluate(node.args[i], block.ptr(i));
    Vec<T>* target = in_place_target(block, n, out);
    if (target == nullptr) target = &out;
    column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, *target);
    if (target != &out) out.take(*target);
  }

  // Where an element-wise operator writes before its column moves to the output: a stored
  // operand that already covers the rows (every kernel accepts an operand as its result), so
  // that no fresh buffer is sized; the output when every operand is a
  // broadcast, since the result is one too (null then).
  Vec<T>* in_place_target(const Stack_slots<Vec<T>>& block, std::int32_t n, const Vec<T>& out) const {
    for (std::int32_t i = 0; i < n && i < 2; ++i) {
      Vec<T>* operand = block.ptr(static_cast<std::uint64_t>(i));
      if (operand->count == 0 && operand->data.size() == rows_->size() && may_move(*operand, out)) return operand;
    }
    return nullptr;
  }

  void fold(const Expression& node, Vec<T>& out) {
    const Stack_slots<Vec<T>> block(*stack_, 2);
    const bool arithmetic =
        std::is_same_v<Source, View_rows> && node.op.id >= op::ADD && node.op.id <= op::DIVIDE;
    if (!(arithmetic && arithmetic_on_stretch(node, block, out))) {
      evaluate(node.args[0], block.ptr(0));
      evaluate(node.args[1], block.ptr(1));
      column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, out);
    }
    for (std::size_t k = 2; k < node.args.size(); ++k) {
      block.ptr(0)->take(out);
      if (arithmetic && fold_step_on_stretch(node, node.args[k], block, out)) continue;
      evaluate(node.args[k], block.ptr(1));
      column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, out);
    }
  }

  // The operator's element formula, handed to g.
  template <class G>
  static bool with_formula(std::int32_t id, G g) {
    switch (id) {
      case op::ADD: return g([](T x, T y) { return formula::add(x, y); });
      case op::SUBTRACT: return g([](T x, T y) { return formula::subtract(x, y); });
      case op::MULTIPLY: return g([](T x, T y) { return formula::multiply(x, y); });
      default: return g([](T x, T y) { return formula::divide(x, y); });
    }
  }

  // g over the elements of stretch s as the loops read them: its float mirror when it has one.
  template <class G>
  static auto on_values(const Stretch& s, G g) {
    if constexpr (std::is_same_v<T, float>) {
      if (s.floats != nullptr) return g(s.floats);
    }
    return g(s.values);
  }

  // One step of a fold whose next child reads a stretch: the running result in slot 0 combined
  // with the stored column directly. The running result stays in slot 0 until the stretch is
  // known to be clean, so that a stretch with a missing value can still take the general path.
  bool fold_step_on_stretch(const Expression& node, const Expression& child, const Stack_slots<Vec<T>>& block,
                            Vec<T>& out) {
    const Stretch b = stretch_of(child);
    if (!b.found()) return false;
    Vec<T>& running = *block.ptr(0);
    const std::size_t n = rows_->size();
    if (running.count == 0 && running.data.size() != n) return false;
    return with_formula(node.op.id, [&](auto f) {
      const bool check = !b.clean;
      std::uint32_t missing = 0;
      if (running.count != 0) {
        out.count = 0;
        const T c = running.value;
        missing = on_values(b, [&](const auto* p) {
          return checked_if(check, [&](auto k) { return number_stretch<decltype(k)::value>(out.data, c, p, n, f); });
        });
      } else if (!check && may_move(running, out)) {
        on_values(b, [&](const auto* p) { onto_stretch(running.data.data(), p, n, f); });
        out.take(running);
        return true;
      } else {
        out.count = 0;
        missing = on_values(b, [&](const auto* p) {
          return checked_if(check, [&](auto k) {
            return column_stretch<decltype(k)::value>(out.data, running.data.data(), p, n, f);
          });
        });
      }
      settle(b, missing);
      if (missing != 0) {
        evaluate(child, block.ptr(1));
        column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, out);
      }
      return true;
    });
  }

  // Arithmetic with an Input Variable operand whose rows are a stretch of stored values that
  // the view hands out unchanged: the operator reads the stored column directly, rounding each
  // value to T as the fetch would, instead of copying it into a slot first. About half of the
  // nodes of a candidate are variables, so this saves most of the fetch work; the values are
  // those of fetch and kernel. The block of two slots is still taken, as for any such node.
  bool arithmetic_on_stretch(const Expression& node, const Stack_slots<Vec<T>>& block, Vec<T>& out) {
    const Stretch a = stretch_of(node.args[0]);
    const Stretch b = stretch_of(node.args[1]);
    if (!a.found() && !b.found()) return false;
    return with_formula(node.op.id, [&](auto f) { return on_stretch(node, a, b, block, out, f); });
  }

  // A stretch not yet known to be clean is checked by the loop that reads it; when it holds a
  // value the view repairs, the operator is computed again by the general path (fetch and
  // kernel), so the result is always the fetch's. Operand slots are never overwritten before
  // that is known, so the general path finds them as evaluated.
  template <class F>
  bool on_stretch(const Expression& node, const Stretch& a, const Stretch& b, const Stack_slots<Vec<T>>& block,
                  Vec<T>& out, F f) {
    const std::size_t n = rows_->size();
    if (a.found() && b.found()) {
      out.count = 0;
      const std::uint32_t missing = on_values(a, [&](const auto* p) {
        return on_values(b, [&](const auto* q) {
          return checked_if(!(a.clean && b.clean), [&](auto k) {
            return stretch_stretch<decltype(k)::value>(out.data, p, q, n, f);
          });
        });
      });
      settle(a, missing);
      settle(b, missing);
      if (missing != 0) {
        evaluate(node.args[1], block.ptr(1));
        evaluate(node.args[0], block.ptr(0));
        column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, out);
      }
      return true;
    }
    const std::size_t other = a.found() ? 1 : 0;
    const std::size_t leaf = 1 - other;
    const Stretch& x = a.found() ? a : b;
    Vec<T>& s = *block.ptr(other);
    evaluate(node.args[other], &s);
    std::uint32_t missing = 0;
    if (s.count != 0) {
      const T c = s.value;
      out.count = 0;
      missing = on_values(x, [&](const auto* p) {
        return checked_if(!x.clean, [&](auto k) {
          constexpr bool check = decltype(k)::value;
          return a.found() ? stretch_number<check>(out.data, p, c, n, f)
                           : number_stretch<check>(out.data, c, p, n, f);
        });
      });
    } else if (s.data.size() != n) {
      // Operands always cover the row list; should one not, the general path decides.
      evaluate(node.args[leaf], block.ptr(leaf));
      column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, out);
      return true;
    } else {
      // In place in the other operand's buffer, which then moves to the output, when it may
      // and the stretch is known to be clean.
      if (x.clean && may_move(s, out)) {
        on_values(x, [&](const auto* p) {
          if (a.found()) {
            stretch_onto(s.data.data(), p, n, f);
          } else {
            onto_stretch(s.data.data(), p, n, f);
          }
        });
        out.take(s);
        return true;
      }
      out.count = 0;
      missing = on_values(x, [&](const auto* p) {
        return checked_if(!x.clean, [&](auto k) {
          constexpr bool check = decltype(k)::value;
          return a.found() ? stretch_column<check>(out.data, p, s.data.data(), n, f)
                           : column_stretch<check>(out.data, s.data.data(), p, n, f);
        });
      });
    }
    settle(x, missing);
    if (missing != 0) {
      evaluate(node.args[leaf], block.ptr(leaf));
      column::dispatch(node, view_, series_, *rows_, *source_, *context_, block, out);
    }
    return true;
  }

  // The stored stretch an Input Variable node reads, or none when it needs the full fetch.
  Stretch stretch_of(const Expression& child) {
    if constexpr (!std::is_same_v<Source, View_rows>) {
      return {};
    } else {
      return view_stretch_of(child);
    }
  }

  Stretch view_stretch_of(const Expression& child) {
    if (child.op.id != op::INPUT_VARIABLE) return {};
    return variable_stretch(child.op.x_index);
  }

  Stretch variable_stretch(std::int32_t v) {
    const Data_set_view* view = source_->view;
    if (view == nullptr || source_->rows == nullptr || v < 0 || static_cast<std::size_t>(v) >= view->variables.size())
      return {};
    const std::vector<std::int32_t>& rows = *source_->rows;
    if (!planned_) plan(*view, rows);
    if (!plan_.consecutive) return gathered_stretch(*view, v, rows.size());
    // What the view hands out for a variable is worked out once per variable and block; whether
    // its stretch holds a value the view repairs, by the first loop that reads it.
    const bool remembered = static_cast<std::size_t>(v) < state_.size();
    if (remembered && state_[v] == Known::unusable) return {};
    if (remembered && state_[v] == Known::clean) return {stretch_[v], floats_[v], v, true};
    const double* p = column::stored_stretch(*view, source_->series, v, plan_, rows.size(), false);
    // The stored-values flag hands out stored values as they are, missing or not.
    const bool clean = p != nullptr && view->data_set->prepared;
    const float* mirrored = nullptr;
    if constexpr (std::is_same_v<T, float>) {
      if (clean) mirrored = column::mirrored_stretch(*view, source_->series, v, plan_, rows.size());
    }
    if (remembered) {
      stretch_[v] = p;
      floats_[v] = mirrored;
      state_[v] = p == nullptr ? Known::unusable : clean ? Known::clean : Known::unknown;
    }
    return {p, mirrored, v, clean};
  }

  // Over rows that are not one run, the first few variables are gathered once per block into
  // a stretch of their own, checked as they are gathered; later reads of the variable in the
  // block read that stretch like a stored one. The float evaluation gathers from the float
  // mirror where there is one.
  Stretch gathered_stretch(const Data_set_view& view, std::int32_t v, std::size_t n) {
    if (static_cast<std::size_t>(v) >= state_.size() || n > block_rows<T>) return {};
    if (state_[v] == Known::unasked) {
      Level_lists& lists = scratch_.lists();
      const auto i = static_cast<std::size_t>(v);
      stretch_[v] = nullptr;
      floats_[v] = nullptr;
      bool usable = false;
      if constexpr (std::is_same_v<T, float>) {
        usable = column::gather_mirrored(view, source_->series, v, plan_, n, lists.gathered_floats[i]);
        if (usable) floats_[v] = lists.gathered_floats[i].data();
      }
      if (!usable) {
        usable = column::gather_stored(view, source_->series, v, plan_, n, lists.gathered[i]);
        if (usable) stretch_[v] = lists.gathered[i].data();
      }
      state_[v] = usable ? Known::clean : Known::unusable;
    }
    return state_[v] == Known::clean ? Stretch{stretch_[v], floats_[v], v, true} : Stretch{};
  }

  // Records what a checking loop found out about stretch s: clean when the loop saw no missing
  // value; otherwise the stretch is checked on its own (the loop read two), and one with a
  // missing value is not read directly again in this block.
  void settle(const Stretch& s, std::uint32_t missing) {
    if constexpr (std::is_same_v<Source, View_rows>) {
      if (s.clean || static_cast<std::size_t>(s.variable) >= state_.size()) return;
      const bool clean = missing == 0 || column::stored_stretch(*source_->view, source_->series, s.variable, plan_,
                                                                rows_->size(), true) != nullptr;
      state_[s.variable] = clean ? Known::clean : Known::unusable;
    }
  }

  // The plan of the whole row list, when every block may take its part of it: the rows form one
  // run, or all lie in the view with their data-set rows listed. Otherwise each block plans its
  // own rows.
  bool plan_whole() {
    if constexpr (std::is_same_v<Source, View_rows>) {
      if (source_->view == nullptr || source_->rows == nullptr) return false;
      plan(*source_->view, *source_->rows);
      planned_ = false;
      return plan_.consecutive || plan_.data_rows != nullptr;
    } else {
      return false;
    }
  }

  // The part of a whole plan from entry `start` on. The highest data-set row of the whole list
  // bounds every part's.
  static column::Row_plan part_of(const column::Row_plan& whole, std::size_t start) {
    column::Row_plan p = whole;
    if (p.consecutive) {
      p.first_row += static_cast<std::int64_t>(start);
    } else {
      p.data_rows += start;
    }
    return p;
  }

  void plan(const Data_set_view& view, const std::vector<std::int32_t>& rows) {
    plan_ = column::plan_rows(view, source_->series, rows.data(), rows.size(), &scratch_.lists().rows);
    planned_ = true;
    state_.fill(Known::unasked);
  }

  // What the flat program of a short list asks of this entry.
  friend class column::Small_evaluation<T, Column_entry>;
  Value_stack<Vec<T>>& stack() const { return *stack_; }
  const std::vector<std::int32_t>& rows() const { return *rows_; }
  void apply(const Expression& node, const Stack_slots<Vec<T>>& operands, Vec<T>& out) const {
    column::dispatch(node, view_, series_, *rows_, *source_, *context_, operands, out);
  }
  bool has_variable(std::int32_t v) const {
    if (v < 0) return false;
    if constexpr (std::is_same_v<Source, View_rows>) {
      return source_->view != nullptr && static_cast<std::size_t>(v) < source_->view->variables.size();
    } else {
      return source_->columns != nullptr && static_cast<std::size_t>(v) < source_->columns->x.size();
    }
  }
  // A stretch the view hands out unchanged, in T: a run of stored values or the rows gathered
  // for the plan, read in place.
  const T* stored_leaf(std::int32_t v) {
    if constexpr (std::is_same_v<Source, View_rows>) {
      const Stretch s = variable_stretch(v);
      if (!s.clean) return nullptr;
      if constexpr (std::is_same_v<T, float>) {
        return s.floats;
      } else {
        return s.values;
      }
    } else {
      return nullptr;
    }
  }

  // Op 21: program misc_index over the whole row list under its function's context. An index
  // needs a program and a function context (a damaged file or peer may hold any index).
  void call(const Expression& node, Vec<T>& out) {
    const std::int32_t i = node.op.misc_index;
    if (i < 0 || static_cast<std::size_t>(i) >= functions_.size() ||
        static_cast<std::size_t>(i) >= context_->function_context.size())
      return column::nan_broadcast(*rows_, out);
    const Call_site<T, Source> site{&node, view_, series_, rows_, source_, context_, &functions_, stack_};
    column::run_program(functions_[static_cast<std::size_t>(i)], view_, series_, rows_, &site,
                        &context_->function_context[static_cast<std::size_t>(i)], stack_, &out);
  }

  void variable(std::int32_t v, Vec<T>& out) {
    if constexpr (std::is_same_v<Source, View_rows>) {
      const Data_set_view* view = source_->view;
      if (view == nullptr || source_->rows == nullptr || v < 0 ||
          static_cast<std::size_t>(v) >= view->variables.size())
        return column::nan_broadcast(*rows_, out);
      const std::vector<std::int32_t>& rows = *source_->rows;
      if (!planned_) plan(*view, rows);
      // A stretch the view hands out unchanged (a run of stored values, or rows this block has
      // gathered already) is copied (rounded to T) in one pass, checked on the way unless it is
      // known to be clean; one with a missing value takes the fetch. A list that is not one run
      // is not gathered for this: the fetch gathers straight into the result.
      const bool known = static_cast<std::size_t>(v) < state_.size() && state_[v] == Known::clean;
      const Stretch s = plan_.consecutive || known ? variable_stretch(v) : Stretch{};
      if (s.found()) {
        const std::size_t n = rows.size();
        out.count = 0;
        if (s.clean) {
          on_values(s, [&](const auto* p) { out.data.assign(p, p + n); });
          return;
        }
        const std::uint32_t missing = copy_checked(out.data, s.values, n);
        settle(s, missing);
        if (missing == 0) return;
      }
      column::fetch_view_column(*view, source_->series, rows.data(), rows.size(), v, plan_, out);
    } else {
      if (source_->columns == nullptr || source_->rows == nullptr || v < 0 ||
          static_cast<std::size_t>(v) >= source_->columns->x.size())
        return column::nan_broadcast(*rows_, out);
      column::fetch_series_column(*source_->columns, *source_->rows, v, out);
    }
  }

  const Data_set_view* view_;
  int series_;
  const Index<Vec<T>>* rows_;
  const Source* source_;
  const Context* context_;
  const std::vector<Bytecode>& functions_;
  Value_stack<Vec<T>>* stack_;
  // Worked out at the first variable of the evaluation, then shared by every leaf.
  column::Row_plan plan_;
  bool planned_ = false;
  Level_scratch scratch_;
  // Per variable (the first few): what is known of its stretch over the current rows.
  enum class Known : std::uint8_t { unasked, unknown, clean, unusable };
  std::array<Known, remembered_variables> state_{};
  std::array<const double*, remembered_variables> stretch_{};
  std::array<const float*, remembered_variables> floats_{};
};

}  // namespace

void Expression::evaluate_column_double_set(const Expression& node, const Data_set_view* view, int series,
                                            const std::vector<std::int32_t>* rows, const View_rows* source,
                                            const Context* context, const std::vector<Bytecode>& functions,
                                            Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Column_entry<double, View_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

void Expression::evaluate_column_float_set(const Expression& node, const Data_set_view* view, int series,
                                           const std::vector<std::int32_t>* rows, const View_rows* source,
                                           const Context* context, const std::vector<Bytecode>& functions,
                                           Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Column_entry<float, View_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

void Expression::evaluate_column_double_columns(const Expression& node, const Data_set_view* view, int series,
                                                const std::vector<std::int32_t>* rows, const Column_rows* source,
                                                const Context* context, const std::vector<Bytecode>& functions,
                                                Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Column_entry<double, Column_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

void Expression::evaluate_column_float_columns(const Expression& node, const Data_set_view* view, int series,
                                               const std::vector<std::int32_t>* rows, const Column_rows* source,
                                               const Context* context, const std::vector<Bytecode>& functions,
                                               Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Column_entry<float, Column_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

}  // namespace math
