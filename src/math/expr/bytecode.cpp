// Register programs: compilation, back-conversion, live flags, comparison, hashing, the
// counting queries and the edits.

#include "math/expr/bytecode.hpp"

#include "math/expr/bytecode_walk.hpp"
#include "math/expr/context.hpp"
#include "math/expr/nesting_limit.hpp"
#include "utility/hash.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace math {

namespace {

using detail::operand;
using detail::operand_count;

bool is_additive(std::int32_t id) { return id == op::ADD || id == op::SUBTRACT; }

// Remembers the instruction pairs of one comparison that were already taken up, so that a
// program reaching an instruction along many paths compares it once. A flat bit table for
// the usual small programs, a hash set beyond.
class Pair_memo {
 public:
  // Rows and columns are one more than the two starting indices, which is enough because operands
  // stand before the instruction that reads them.
  Pair_memo(std::size_t rows, std::size_t columns) : columns_(columns) {
    if (rows * columns <= flat_limit) flat_.assign(rows * columns, false);
    else use_set_ = true;
  }
  // True the first time a pair is offered.
  bool insert(std::int32_t i, std::int32_t j) {
    // Numbers the pairs row by row, so no two share a key as long as j is below columns_: with 5
    // columns the pair (2, 3) has key 13.
    const std::size_t key = static_cast<std::size_t>(i) * columns_ + static_cast<std::size_t>(j);
    if (use_set_) return set_.insert(key).second;
    if (flat_[key]) return false;
    flat_[key] = true;
    return true;
  }

 private:
  // 65536 pairs, for example 256 instructions against 256, which is 8 KiB at one bit each.
  static constexpr std::size_t flat_limit = std::size_t(1) << 16;
  std::size_t columns_;
  bool use_set_ = false;
  std::vector<bool> flat_;
  std::unordered_set<std::size_t> set_;
};

// Instruction i of a against instruction j of b, per path: equal operators and, slot by slot,
// the same operands. The answer is true exactly when every pair reached this way has equal
// operators, so each pair needs looking at only once, in any order.
bool same_trees(const Bytecode& a, std::int32_t i, const Bytecode& b, std::int32_t j) {
  const auto na = static_cast<std::int32_t>(a.ops.size());
  const auto nb = static_cast<std::int32_t>(b.ops.size());
  if (i < 0 || i >= na || j < 0 || j >= nb) return false;
  const bool one_program = &a == &b;
  Pair_memo seen(static_cast<std::size_t>(i) + 1, static_cast<std::size_t>(j) + 1);
  std::vector<std::pair<std::int32_t, std::int32_t>> pending{{i, j}};
  seen.insert(i, j);
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    // Holds only inside one program; equal indices in two programs say nothing about their trees.
    if (one_program && x == y) continue;  // an instruction is the same as itself
    const RegisterOp& p = a.ops[x];
    const RegisterOp& q = b.ops[y];
    // Operators are compared here and registers are not, so two programs may lay out or share the
    // same tree differently and still match.
    if (!(p.op == q.op)) return false;
    const int k = operand_count(p.op.id);
    for (int s = 0; s < k; ++s) {
      const std::int32_t u = operand(p, x, s);
      const std::int32_t v = operand(q, y, s);
      // A missing operand matches only another missing one; neither has an instruction to follow.
      if ((u < 0) != (v < 0)) return false;
      if (u >= 0 && seen.insert(u, v)) pending.emplace_back(u, v);
    }
  }
  return true;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test is turned round so that it cannot wrap itself. Sharing makes such sums large quickly:
  // 64 instructions that each read the one before twice, on top of one leaf, denote a tree of 2^65
  // - 1 nodes.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::int32_t clamp_to_int32(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// A per-path sum over the tree of instruction `last`: value(k) = own(k) + the values of its
// operands, each instruction computed once, saturating.
template <class Own>
std::uint64_t per_path_sum(const Bytecode& b, std::int32_t last, Own own) {
  // One ascending pass is enough, since the values of the operands are formed before the
  // instruction that reads them.
  std::vector<std::uint64_t> value(static_cast<std::size_t>(last) + 1);
  for (std::int32_t k = 0; k <= last; ++k) {
    const RegisterOp& ins = b.ops[k];
    std::uint64_t v = own(k);
    const int arity = operand_count(ins.op.id);
    for (int s = 0; s < arity; ++s) {
      const std::int32_t o = operand(ins, k, s);
      // A shared operand adds its value at each slot naming it: with own = 1, an ADD reading
      // instruction 0 twice gives 1 + 1 + 1 = 3, though the program has two instructions.
      if (o >= 0) v = saturating_add(v, value[o]);
    }
    value[k] = v;
  }
  return value[last];
}

// term_has_constant of every instruction up to `last`.
std::vector<std::uint8_t> constant_terms(const Bytecode& b, std::int32_t last) {
  std::vector<std::uint8_t> has(static_cast<std::size_t>(last) + 1, 0);
  for (std::int32_t k = 0; k <= last; ++k) {
    const RegisterOp& ins = b.ops[k];
    switch (ins.op.id) {
      case op::CONSTANT:
        has[k] = 1;
        break;
      case op::ADD:
      case op::SUBTRACT:
      case op::MULTIPLY:
      case op::NEGATE:
        // A constant in any operand passes through sums, products and negation: both 2 * x and x +
        // 2 carry one.
        for (int s = 0; s < operand_count(ins.op.id); ++s) {
          const std::int32_t o = operand(ins, k, s);
          if (o >= 0 && has[o]) has[k] = 1;
        }
        break;
      case op::DIVIDE: {
        // Only the numerator counts: 3 / x carries a constant, x / 3 does not. Under the operators
        // left to the default, such as a function call, a constant inside stays hidden.
        const std::int32_t o = operand(ins, k, 0);
        has[k] = o >= 0 && has[o];
        break;
      }
      default:
        break;
    }
  }
  return has;
}

// Writes a shared instruction out once per use and recurses once per level, so the caller has to
// ask convertible() first; that bounds both the size and the depth.
Expression build_tree(const Bytecode& b, std::int32_t i) {
  const RegisterOp& ins = b.ops[i];
  Expression node(ins.op);
  const int k = operand_count(ins.op.id);
  node.args.reserve(static_cast<std::size_t>(k));
  for (int s = 0; s < k; ++s) {
    const std::int32_t o = operand(ins, i, s);
    node.args.push_back(o >= 0 ? build_tree(b, o) : Expression());
  }
  return node;
}

// The marking scan of depends_on over flags[a..b], which the caller provides.
bool marks_reach(const Bytecode& b, std::int32_t from, std::int32_t to, std::uint8_t* flags) {
  // Clears just the range the scan reads, so the buffer may come in uninitialised or with marks of
  // an earlier call.
  std::fill(flags + from, flags + to + 1, std::uint8_t(0));
  flags[to] = 1;
  // Going downwards, an instruction has received all its marks before it is looked at, because its
  // readers stand after it.
  for (std::int32_t i = to; i >= from; --i) {
    if (!flags[i]) continue;
    const RegisterOp& ins = b.ops[i];
    for (int s = 0; s < operand_count(ins.op.id); ++s) {
      const std::int32_t o = operand(ins, i, s);
      if (o == from) return true;
      // An operand before `from` cannot lead back to it, as operands run towards the start, so it
      // is dropped.
      if (o > from) flags[o] = 1;
    }
  }
  return false;
}

}  // namespace

// ---- instructions ----

bool RegisterOp::operator==(const RegisterOp& o) const {
  // NaN constants count as equal, so an instruction equals its own copy. The registers are
  // compared as numbers, unlike in same_trees, which follows them.
  const bool same_real = op.real == o.op.real || (std::isnan(op.real) && std::isnan(o.op.real));
  return op.id == o.op.id && same_real && op.integer == o.op.integer && op.x_index == o.op.x_index &&
         op.misc_index == o.op.misc_index && r == o.r;
}

// ---- compilation and conversion ----

Bytecode::Bytecode(const Expression& e) { append_expression(e); }

// append_expression adds behind what is already there, so the old instructions have to go first.
void Bytecode::assign(const Expression& e) {
  ops.clear();
  live.clear();
  dirty = true;
  append_expression(e);
}

// Emits the arguments before the operator that reads them and returns the index of the result.
// This order is what lets the scans in this file run in a single pass.
std::int32_t Bytecode::append_expression(const Expression& e) {
  RegisterOp ins(e.op, 0, 0, 0);
  const int k = operand_count(e.op.id);
  for (int s = 0; s < k; ++s) {
    if (static_cast<std::size_t>(s) < e.args.size()) {
      ins.r[s] = append_expression(e.args[s]);
    } else {
      // A missing argument gets a default instruction of its own, so that the slot names a real
      // one.
      ops.emplace_back(Op(), 0, 0, 0);
      ins.r[s] = count() - 1;
    }
  }
  ops.push_back(ins);
  dirty = true;
  std::int32_t result = count() - 1;
  // Arguments beyond the operator's arity are folded from the left: a sum of a, b and c becomes a,
  // b, ADD(0, 1), c, ADD(2, 3), that is (a + b) + c.
  for (std::size_t c = static_cast<std::size_t>(k); c < e.args.size(); ++c) {
    const std::int32_t previous = result;
    const std::int32_t next = append_expression(e.args[c]);
    ops.emplace_back(e.op, previous, next, 0);
    result = count() - 1;
  }
  return result;
}

// Checks depth and then size without building anything, since a short program with much sharing
// can denote a tree too large to write out.
bool Bytecode::convertible(std::int32_t i) const {
  if (i < 0 || i >= count()) return false;
  std::vector<std::int32_t> depth(static_cast<std::size_t>(i) + 1);
  for (std::int32_t k = 0; k <= i; ++k) {
    const RegisterOp& ins = ops[k];
    std::int32_t d = 0;
    for (int s = 0; s < operand_count(ins.op.id); ++s) {
      const std::int32_t o = operand(ins, k, s);
      d = std::max(d, o >= 0 ? depth[o] : 1);  // a missing operand becomes one leaf
    }
    // The cap keeps anything too deep at one past the limit, which the test below still
    // recognises.
    depth[k] = std::min(d + 1, max_nesting_depth + 1);
  }
  if (depth[i] > max_nesting_depth) return false;
  // Each missing operand adds one node, as build_tree puts an empty leaf there: an ADD lacking one
  // operand counts 2 itself.
  const std::uint64_t size = per_path_sum(*this, i, [&](std::int32_t k) {
    std::uint64_t own = 1;
    for (int s = 0; s < operand_count(ops[k].op.id); ++s) own += operand(ops[k], k, s) < 0 ? 1 : 0;
    return own;
  });
  return size <= static_cast<std::uint64_t>(max_program_tree_size);
}

// True when writing the program out as a tree would more than double its size and the tree still
// keeps within the limits of convertible(). A missing operand gives false.
bool Bytecode::denotes_shared_tree() const {
  if (ops.empty()) return false;
  // Asked at every call a walker meets, so the sizes and depths of convertible() and
  // tree_size() are formed in one pass over buffers this thread keeps.
  thread_local std::vector<std::uint64_t> size;
  thread_local std::vector<std::int32_t> depth;
  size.resize(ops.size());
  depth.resize(ops.size());
  // Both summands below stay at or under 2^62, so their sum is at most 2^63 and fits.
  constexpr std::uint64_t cap = std::uint64_t{1} << 62;
  for (std::int32_t k = 0; k < count(); ++k) {
    std::uint64_t n = 1;
    std::int32_t d = 0;
    for (int s = 0; s < operand_count(ops[k].op.id); ++s) {
      const std::int32_t o = operand(ops[k], k, s);
      if (o < 0) return false;
      n = std::min(cap, n + size[o]);
      d = std::max(d, depth[o]);
    }
    size[k] = n;
    depth[k] = std::min(d + 1, max_nesting_depth + 1);
  }
  // The buffers were resized to the program's exact length, so the last entry belongs to its
  // result. A leaf and nine instructions that each read the one before twice give 1023 nodes
  // against 2 * 10, which counts as shared.
  const std::uint64_t tree = size.back();
  // A tree without shared instructions costs the same either way.
  return tree > 2 * ops.size() && tree <= static_cast<std::uint64_t>(max_program_tree_size) &&
         depth.back() <= max_nesting_depth;
}

Expression Bytecode::to_expression_at(std::int32_t i) const {
  // A tree past the limits comes back as a default Expression, so the caller gets no partial
  // formula.
  if (!convertible(i)) return Expression();
  return build_tree(*this, i);
}

Expression Bytecode::to_expression(std::int32_t i, const Context& context) const {
  Expression e = to_expression_at(i);
  e.wrap_history_parameters(context);
  return e;
}

Expression Bytecode::to_expression(const Context& context) const {
  return to_expression(count() - 1, context);
}

// ---- live flags ----

void Bytecode::update_live() const {
  live.assign(ops.size(), 0);
  // The last instruction is the program's result; whatever it reads, directly or through others,
  // is live, and the rest is dead.
  if (!ops.empty()) live.back() = 1;
  for (std::int32_t i = count() - 1; i >= 0; --i) {
    if (!live[i]) continue;
    const RegisterOp& ins = ops[i];
    for (int s = 0; s < operand_count(ins.op.id); ++s) {
      const std::int32_t o = operand(ins, i, s);
      if (o >= 0) live[o] = 1;
    }
  }
  dirty = false;
}

// ---- equality and hashing ----

bool Bytecode::same_program(const Bytecode& a, const Bytecode& b) {
  // Empty programs equal nothing, not even each other. Otherwise the results are compared, so dead
  // instructions play no part.
  if (a.ops.empty() || b.ops.empty()) return false;
  return same_trees(a, a.count() - 1, b, b.count() - 1);
}

bool Bytecode::same_instruction(std::int32_t i, std::int32_t j) const {
  if (i == j) return true;
  return same_trees(*this, i, *this, j);
}

bool Bytecode::same_subprogram(std::int32_t i, const Bytecode& other, std::int32_t j) const {
  return same_trees(*this, i, other, j);
}

bool Bytecode::equals_expression(const Expression& e) const {
  if (ops.empty()) return false;
  return equals_expression_at(e, count() - 1);
}

bool Bytecode::equals_expression_at(const Expression& e, std::int32_t i) const {
  if (i < 0 || i >= count()) return false;
  // The tree side has no sharing, so following it visits each tree node once.
  std::vector<std::pair<const Expression*, std::int32_t>> pending{{&e, i}};
  while (!pending.empty()) {
    const auto [node, k] = pending.back();
    pending.pop_back();
    const RegisterOp& ins = ops[k];
    if (!(node->op == ins.op)) return false;
    const int arity = operand_count(ins.op.id);
    // A node whose argument count is not the operator's arity does not match, so a sum of three
    // arguments differs from the nested sums it compiles to.
    if (node->args.size() != static_cast<std::size_t>(arity)) return false;
    for (int s = 0; s < arity; ++s) {
      const std::int32_t o = operand(ins, k, s);
      if (o < 0) return false;
      pending.emplace_back(&node->args[static_cast<std::size_t>(s)], o);
    }
  }
  return true;
}

std::uint64_t Bytecode::instruction_hash(std::int32_t i) const {
  const RegisterOp& ins = ops.at(static_cast<std::size_t>(i));
  std::uint64_t seed = 0;
  hv::hash_combine(seed, math::hash_value(ins.op));
  // The raw register numbers go in, so the hash describes the layout: x + x over one shared leaf
  // and over two leaves feed it different numbers, though same_program finds them equal.
  for (int s = 0; s < operand_count(ins.op.id); ++s) hv::hash_combine(seed, hv::hash_int(ins.r[s]));
  return seed;
}

std::uint64_t Bytecode::hash_value() const {
  std::uint64_t seed = 0;
  for (std::int32_t i = 0; i < count(); ++i)
    if (is_live(i)) hv::hash_combine(seed, instruction_hash(i));
  return seed;
}

// ---- queries ----

bool Bytecode::depends_on(std::int32_t a, std::int32_t b) const {
  // An instruction reads only earlier ones, so with b before a the answer is no.
  if (a < 0 || a >= count() || b < a || b >= count()) return false;
  if (a == b) return true;
  // For the result, depending on a is the same as a being live, which needs no scan of its own.
  if (b == count() - 1) return is_live(a);
  constexpr std::int32_t stack_flags = 128;
  if (b < stack_flags) {
    std::uint8_t flags[stack_flags];
    return marks_reach(*this, a, b, flags);
  }
  // The same scan for long programs, over a buffer each thread keeps and reuses.
  thread_local std::vector<std::uint8_t> buffer;
  // The buffer only grows; marks_reach clears the part it uses.
  if (buffer.size() <= static_cast<std::size_t>(b)) buffer.resize(static_cast<std::size_t>(b) + 1);
  return marks_reach(*this, a, b, buffer.data());
}

// Dead instructions do not count, so a variable left behind by an edit is not reported.
bool Bytecode::uses_variable(std::int32_t x) const {
  for (std::int32_t i = 0; i < count(); ++i)
    if (ops[i].op.id == op::INPUT_VARIABLE && ops[i].op.x_index == x && is_live(i)) return true;
  return false;
}

bool Bytecode::uses_variables() const {
  for (std::int32_t i = 0; i < count(); ++i)
    if (ops[i].op.id == op::INPUT_VARIABLE && is_live(i)) return true;
  return false;
}

std::int32_t Bytecode::tree_size() const { return ops.empty() ? 0 : tree_size(count() - 1); }

std::int32_t Bytecode::tree_size(std::int32_t i) const {
  if (i < 0 || i >= count()) return 0;
  // Counts nodes of the written-out tree, not instructions. A missing operand adds nothing here,
  // whereas convertible() counts it as a leaf.
  return clamp_to_int32(per_path_sum(*this, i, [](std::int32_t) { return std::uint64_t(1); }));
}

std::int32_t Bytecode::num_constants() const { return ops.empty() ? 0 : num_constants(count() - 1); }

std::int32_t Bytecode::num_constants(std::int32_t i) const {
  if (i < 0 || i >= count()) return 0;
  // A constant shared by two readers counts twice, as it would in the written-out tree.
  return clamp_to_int32(per_path_sum(
      *this, i, [this](std::int32_t k) { return std::uint64_t(ops[k].op.id == op::CONSTANT); }));
}

bool Bytecode::term_has_constant(std::int32_t i) const {
  if (i < 0 || i >= count()) return false;
  return constant_terms(*this, i)[static_cast<std::size_t>(i)] != 0;
}

std::int32_t Bytecode::num_free_terms() const {
  if (ops.empty()) return 0;
  const std::int32_t last = count() - 1;
  const std::vector<std::uint8_t> has = constant_terms(*this, last);
  // An operand of a sum or difference that is itself no sum or difference and carries no
  // constant is a term with an implicit coefficient.
  auto bare_term = [&](std::int32_t k) { return !is_additive(ops[k].op.id) && !has[k]; };
  // Adds up the constants and the bare terms per path: 2 * x + y has the constant 2 and the bare
  // term y, which makes 2. The product is not bare, since it carries a constant.
  std::uint64_t total = per_path_sum(*this, last, [&](std::int32_t k) {
    const RegisterOp& ins = ops[k];
    std::uint64_t own = ins.op.id == op::CONSTANT ? 1 : 0;
    if (is_additive(ins.op.id)) {
      for (int s = 0; s < operand_count(ins.op.id); ++s) {
        const std::int32_t o = operand(ins, k, s);
        if (o >= 0 && bare_term(o)) ++own;
      }
    }
    return own;
  });
  // The result is nobody's operand, so the sum above has not tested it: a program of just x has
  // one free term.
  if (bare_term(last)) total = saturating_add(total, 1);
  return clamp_to_int32(total);
}

// ---- editing ----

void Bytecode::erase_instruction(std::int32_t i) {
  if (i < 0 || i >= count()) return;
  ops.erase(ops.begin() + i);
  // Instructions before i cannot read it or anything later, so their slots stay. After erasing 2,
  // slot 3 becomes 2, and a slot that named 2 itself falls to 1; the lower bound keeps 0 from
  // turning negative.
  for (std::int32_t k = i; k < count(); ++k)
    for (std::int32_t& slot : ops[k].r)
      if (slot >= i) slot = std::max(slot - 1, 0);
  dirty = true;
}

// The slots of the new instruction are stored as given, so they have to name instructions before
// i.
void Bytecode::insert_instruction(std::int32_t i, const RegisterOp& instruction) {
  i = std::clamp(i, 0, count());
  ops.insert(ops.begin() + i, instruction);
  for (std::int32_t k = i + 1; k < count(); ++k) {
    // The former first instruction is a leaf; its slots stay {0, 0, 0}, which it needs.
    if (k == 1) continue;
    // Slots follow their targets: an insertion at 2 turns slot 2 into 3 and leaves slot 1 alone.
    for (std::int32_t& slot : ops[k].r)
      if (slot >= i) ++slot;
  }
  dirty = true;
}

void Bytecode::replace_operand(std::int32_t i, std::int32_t j) {
  // The scan can start at i because nothing before it reads it. For the operand order to hold, j
  // has to stand before each reader, as it does in compact(), where j < i.
  for (std::int32_t k = std::max(i, 0); k < count(); ++k)
    for (std::int32_t& slot : ops[k].r)
      if (slot == i) {
        slot = j;
        dirty = true;
      }
}

void Bytecode::compact() {
  for (std::int32_t pos = 0; pos < count(); ++pos) {
    if (!is_live(pos)) continue;
    // Readers of a later equal instruction are sent to the first one, which leaves the later one
    // dead. In x, x, MULTIPLY(0, 1) slot 1 becomes 0, and the second pass leaves x, MULTIPLY(0,
    // 0). The result itself is not merged away: a live pos is part of its tree and so smaller.
    for (std::int32_t i = pos + 1; i < count(); ++i)
      if (is_live(i) && same_instruction(pos, i)) replace_operand(i, pos);
  }
  // Runs downwards because an erasure shifts just the positions after it, which have been dealt
  // with. Live instructions do not read dead ones, so no slot in use loses its target.
  for (std::int32_t i = count() - 1; i >= 0; --i)
    if (!is_live(i)) erase_instruction(i);
}

void Bytecode::grow(std::int32_t n, hv::Random_state& state, const Context& context) {
  if (ops.empty()) return;
  // Each round adds one instruction that nothing reads, while the later slots shift with their
  // targets, so the tree the program denotes stays the same.
  while (count() < n) {
    const std::int32_t c = hv::random_mod(state, count());
    if (c > 0) {
      const RegisterOp copy = ops[c - 1];
      // The copy goes right behind its original, so its operands still stand before it.
      insert_instruction(c, copy);
    } else {
      insert_instruction(0, RegisterOp(context.make_random_node(0, state), 0, 0, 0));
    }
  }
}

bool Bytecode::fit_size(std::int32_t n, hv::Random_state& state, const Context& context) {
  // Merging comes first, as it can shorten the program without changing its tree; if it goes below
  // n, grow() fills the gap.
  if (count() > n) compact();
  // False here means that the program is still longer than n after merging. The last line gives
  // false for an empty program and n > 0, as grow() has nothing to start from.
  if (count() >= n) return count() == n;
  grow(n, state, context);
  return count() == n;
}

void Bytecode::set_size(std::int32_t n, hv::Random_state& state, const Context& context) {
  fit_size(n, state, context);
  const std::int32_t keep = std::max(n, 0);
  // What fit_size could not shorten is cut at the end. The remaining slots stay valid, since they
  // point backwards, but the last kept instruction becomes the result, so the program then denotes
  // a different formula.
  if (count() > keep) {
    ops.resize(static_cast<std::size_t>(keep));
    dirty = true;
  }
}

}  // namespace math
