#pragma once
// Short row lists (a fitness predictor's few dozen rows) evaluated as a flat program: the tree is
// laid out once per evaluation as steps in postfix order, and one loop runs the steps, each a
// single choice on its kind and one loop over the rows. At a few dozen rows the fixed cost of a
// node is what counts, so there is no value stack of columns, no kernel frame and no blocks here.
//
// Values on the program's stack are cells: a broadcast number or a pointer to n values. A leaf
// points straight at its values (a stored stretch, gathered rows, or a column fetched once per
// evaluation), so it copies nothing; an operator writes into the buffer of its stack position,
// which it may share with its first operand (then it works in place). Every arithmetic step
// computes the element formula of its operator row by row, exactly as the column kernels do, so
// the results are the same bits. Steps of any other kind are handed back to the caller.

#include "math/column/column_fetch.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace math::column {

template <class T>
struct Small_cell {
  // n values, or null for a broadcast.
  const T* values = nullptr;
  // The number of every row of a broadcast.
  T number{};
};

enum class Small_kind : std::uint8_t { leaf, add, subtract, multiply, divide, node };

template <class T>
struct Small_step {
  Small_kind kind = Small_kind::leaf;
  // node: how many cells the caller takes as the node's operands (0: it evaluates the whole
  // subtree itself).
  std::uint32_t operands = 0;
  // leaf: the cell it pushes.
  Small_cell<T> leaf;
  // node: the node the caller evaluates.
  const Expression* node = nullptr;
};

// A node step as the caller computes it: from `operands` cells (the first at `cells`), the
// result into *cells, its values, when stored, copied into `buffer` (n elements). False stops
// the program.
template <class T>
struct Small_node_hook {
  void* self = nullptr;
  bool (*run)(void* self, const Expression& node, std::uint32_t operands, Small_cell<T>* cells, T* buffer) = nullptr;
};

// Runs `count` steps over n rows. buffers[k] holds n elements for every stack position k the
// program reaches, cells room for as many cells. Returns false when a node step stopped it;
// otherwise the result is cells[0].
bool run_small_program(const Small_step<double>* steps, std::size_t count, double* const* buffers,
                       Small_cell<double>* cells, std::size_t n, const Small_node_hook<double>& hook);
bool run_small_program(const Small_step<float>* steps, std::size_t count, float* const* buffers,
                       Small_cell<float>* cells, std::size_t n, const Small_node_hook<float>& hook);

// Row lists up to this long take the flat program: the fitness predictors' lists (32 rows by
// default) and other short ones, where a node's fixed cost outweighs its loop over the rows.
inline constexpr std::size_t small_rows = 256;

// What one level of flat programs keeps between evaluations: its steps, its stack of cells and
// one buffer per stack position, per variable the leaf cell worked out in the evaluation
// numbered `stamp` (with the column fetched for it when it reads no stored values), and the
// value a node step computes.
template <class T>
struct Small_lists {
  struct Leaf {
    std::uint32_t stamp = 0;
    bool usable = false;
    Small_cell<T> cell;
  };
  std::vector<Small_step<T>> steps;
  std::vector<Small_cell<T>> cells;
  std::vector<Column_buffer<T>> buffers;
  std::vector<T*> buffer_pointers;
  std::vector<Leaf> leaves;
  std::vector<Vec<T>> fetched;
  std::uint32_t stamp = 0;
  Vec<T> result;
};

// The lists of the flat program running at this nesting level of the calling thread: a node
// step may run a nested evaluation, which takes the next level. Each level's lists stay where
// they are while deeper ones are added, and keep their buffers for the next evaluation.
template <class T>
class Small_level {
 public:
  Small_level() : level_(depth()++) {
    auto& levels = pool();
    while (levels.size() <= level_) levels.push_back(std::make_unique<Small_lists<T>>());
    lists_ = levels[level_].get();
  }
  ~Small_level() { --depth(); }
  Small_level(const Small_level&) = delete;
  Small_level& operator=(const Small_level&) = delete;
  Small_lists<T>& lists() const { return *lists_; }

 private:
  static std::size_t& depth() {
    thread_local std::size_t d = 0;
    return d;
  }
  static std::vector<std::unique_ptr<Small_lists<T>>>& pool() {
    thread_local std::vector<std::unique_ptr<Small_lists<T>>> levels;
    return levels;
  }
  std::size_t level_;
  Small_lists<T>* lists_ = nullptr;
};

// One evaluation of a tree over a short row list by a flat program, for an entry (Host) that
// supplies what the program leaves to it:
// - stack(): its value stack; rows(): the row list (n = its length, not 0);
// - evaluate(node, out): its own evaluation of a node;
// - apply(node, operands, out): its operator dispatch on evaluated operands;
// - variable(v, out): its Input Variable leaf; has_variable(v): whether v names a variable;
// - stored_leaf(v): the values variable(v) would give, where they are stored as they are (null
//   when it must fetch).
// Arithmetic and the leaves run in the program; any other operator with a column kernel and its
// exact number of children is the entry's dispatch on its operands' cells, any other node the
// entry's own evaluation. Should a node give a column that does not cover the rows (which no
// evaluator does), the tree is evaluated again by the entry, so the result is always the
// entry's. The host's program and this one give the same bits: every node outside the program
// is the host's own, and the program's formulas are the kernels'.
template <class T, class Host>
class Small_evaluation {
 public:
  explicit Small_evaluation(Host& host) : host_(host), lists_(level_.lists()), n_(host.rows().size()) {}

  void run(const Expression& node, Vec<T>* out) {
    Small_lists<T>& lists = lists_;
    if (++lists.stamp == 0) {
      for (auto& leaf : lists.leaves) leaf.stamp = 0;
      lists.stamp = 1;
    }
    lists.steps.clear();
    std::size_t positions = 0;
    lay_out(node, 0, positions);
    if (lists.buffers.size() < positions) lists.buffers.resize(positions);
    lists.buffer_pointers.resize(lists.buffers.size());
    for (std::size_t k = 0; k < positions; ++k) {
      if (lists.buffers[k].size() < n_) lists.buffers[k].resize(n_);
      lists.buffer_pointers[k] = lists.buffers[k].data();
    }
    if (lists.cells.size() < positions) lists.cells.resize(positions);
    const Small_node_hook<T> hook{this, &Small_evaluation::node_step};
    if (!run_small_program(lists.steps.data(), lists.steps.size(), lists.buffer_pointers.data(), lists.cells.data(),
                           n_, hook))
      return host_.evaluate(node, out);
    const Small_cell<T> top = lists.cells[0];
    if (top.values == nullptr) return broadcast_into(*out, static_cast<std::int64_t>(n_), top.number);
    out->count = 0;
    out->data.assign(top.values, top.values + n_);
  }

 private:
  // Appends the steps of node's subtree, whose value takes stack position `at`; `positions`
  // becomes at least the number of positions the steps reach.
  void lay_out(const Expression& node, std::size_t at, std::size_t& positions) {
    positions = std::max(positions, at + 1);
    const std::int32_t id = node.op.id;
    Small_step<T> step;
    step.kind = Small_kind::node;
    step.node = &node;
    if (id == op::INPUT_VARIABLE) {
      if (leaf_cell(node.op.x_index, step.leaf)) step.kind = Small_kind::leaf;
    } else if ((id == op::CONSTANT || id == op::INTEGER_CONSTANT) && node.args.empty()) {
      // Its kernel's broadcast, worked out now.
      Vec<T>& value = lists_.result;
      host_.evaluate(node, &value);
      if (value.count == static_cast<std::int64_t>(n_)) {
        step.kind = Small_kind::leaf;
        step.leaf = {nullptr, value.value};
      }
    } else if (id >= op::ADD && id <= op::DIVIDE && node.args.size() == 2) {
      lay_out(node.args[0], at, positions);
      lay_out(node.args[1], at + 1, positions);
      step.kind = static_cast<Small_kind>(static_cast<int>(Small_kind::add) + (id - op::ADD));
    } else if (id != op::FUNCTION && op::has_column_kernel(id) && op::arity(id) > 0 &&
               static_cast<std::size_t>(op::arity(id)) == node.args.size()) {
      const auto arity = static_cast<std::size_t>(op::arity(id));
      for (std::size_t i = 0; i < arity; ++i) lay_out(node.args[i], at + i, positions);
      step.operands = static_cast<std::uint32_t>(arity);
    }
    lists_.steps.push_back(step);
  }

  // The cell of variable v's leaf in this evaluation, worked out at its first leaf. False when
  // v names no variable or its column does not cover the rows: its leaf is then a node step.
  bool leaf_cell(std::int32_t v, Small_cell<T>& cell) {
    if (!host_.has_variable(v)) return false;
    const auto i = static_cast<std::size_t>(v);
    if (lists_.leaves.size() <= i) {
      lists_.leaves.resize(i + 1);
      lists_.fetched.resize(i + 1);
    }
    auto& leaf = lists_.leaves[i];
    if (leaf.stamp != lists_.stamp) {
      leaf.stamp = lists_.stamp;
      if (const T* stored = host_.stored_leaf(v)) {
        leaf.cell = {stored, T{}};
        leaf.usable = true;
      } else {
        Vec<T>& fetched = lists_.fetched[i];
        host_.variable(v, fetched);
        leaf.cell = {fetched.count != 0 ? nullptr : fetched.data.data(), fetched.value};
        leaf.usable = fetched.count != 0 ? fetched.count == static_cast<std::int64_t>(n_) : fetched.data.size() == n_;
      }
    }
    cell = leaf.cell;
    return leaf.usable;
  }

  // A node step: the node's dispatch on its operands' cells, or with no operands the host's
  // evaluation of the whole node; the result as a cell, its values copied into `buffer`.
  static bool node_step(void* self, const Expression& node, std::uint32_t operands, Small_cell<T>* cells, T* buffer) {
    Small_evaluation& e = *static_cast<Small_evaluation*>(self);
    const std::size_t n = e.n_;
    // The operands take one block of the stack, as they would in the host's evaluation.
    const Stack_slots<Vec<T>> block(e.host_.stack(), operands);
    Vec<T>& result = e.lists_.result;
    if (operands == 0) {
      e.host_.evaluate(node, &result);
    } else {
      for (std::uint32_t k = 0; k < operands; ++k) {
        Vec<T>& slot = *block.ptr(k);
        if (cells[k].values == nullptr) {
          broadcast_into(slot, static_cast<std::int64_t>(n), cells[k].number);
        } else {
          slot.count = 0;
          slot.data.assign(cells[k].values, cells[k].values + n);
        }
      }
      e.host_.apply(node, block, result);
    }
    if (result.count != 0) {
      if (result.count != static_cast<std::int64_t>(n)) return false;
      cells[0] = {nullptr, result.value};
      return true;
    }
    if (result.data.size() != n) return false;
    std::copy(result.data.begin(), result.data.end(), buffer);
    cells[0] = {buffer, T{}};
    return true;
  }

  Host& host_;
  const Small_level<T> level_;
  Small_lists<T>& lists_;
  std::size_t n_;
};

}  // namespace math::column
