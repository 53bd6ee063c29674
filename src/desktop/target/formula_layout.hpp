#pragma once
// The formula typesetter: an expression tree measured and drawn as a two-dimensional formula
// (stacked fractions, raised exponents, subscripted names, stretched parentheses, calls,
// relations and logical signs).
//
// Measuring and drawing are one walk with a flag, so a box measured for a size hint is exactly
// the box later painted. The formula starts at the target rectangle's left edge and is centred
// on its horizontal centre line (the axis); the rectangle's width plays no part. Interface
// thread only.

#include "utility/lru_cache.hpp"

#include <QRectF>

#include <cstddef>
#include <string>

class QPainter;

namespace math {
class Context;
class Expression;
struct Op;
}  // namespace math

// The box the expression occupies at `rect`; with `draw` the formula is also painted with the
// painter's current pen. Text runs set the painter's font and leave it set (a measuring call
// answered by the cache leaves it unchanged): callers save and restore the painter around the
// call. `parenthesize` wraps the whole formula in stretched parentheses. `format` is the
// printf format of constants (expressionNumberFormat); a constant that the format rounds to a
// whole number it is not keeps the format's digits ("1.00" for 0.9996 at "%.3g"), and the
// layout's key then follows the plain text with each such constant's place and text.
QRectF layoutExpression(QPainter& painter, const QRectF& rect, bool draw,
                        const math::Expression& expression, const math::Context& context,
                        double size, const char* format, bool parenthesize);

// The key of one layout: round(4 * rectangle height), the size as a stream writes a double
// (six significant digits), 0 or 1 for `parenthesize` and the plain text, each but the last
// followed by a line feed. The key holds no device or font: a box measured on one device is
// reused on another.
std::string formulaLayoutKey(double rectHeight, double size, bool parenthesize,
                             const std::string& plainText);

// Which rule decides whether an operand gets parentheses.
enum class OperandRule {
  // The printer's rule alone (calls, postfix forms, powers, the rows of infix operators).
  Printer,
  // Relations, logical operators, negate and not: also every operand but a leaf (constant,
  // integer, variable) when the parent is not infix.
  PrinterOrNonLeaf,
};
// Whether operand `index` (from 0) of a node with operator `parent` is wrapped in parentheses.
bool parenthesizeOperand(const math::Op& parent, const math::Expression& operand, int index,
                         OperandRule rule);

// The process-wide table of measured boxes, most recently used first, each stored relative to
// its target rectangle (x and y minus the rectangle's). Created on first use and destroyed at
// exit; no lock, since only the interface thread lays formulas out.
class FormulaLayoutCache {
 public:
  static constexpr std::size_t capacity = 10000;

  static FormulaLayoutCache& instance();

  // The stored relative box; false on a miss. A hit becomes the most recently used.
  bool find(const std::string& key, QRectF& relativeBox);
  void store(std::string key, const QRectF& relativeBox);
  std::size_t size() const { return boxes_.size(); }
  bool contains(const std::string& key) const { return boxes_.contains(key); }
  // Empties the table, so that a test starts from a cold cache.
  void reset() { boxes_.clear(); }

 private:
  FormulaLayoutCache() : boxes_(capacity) {}
  hv::Lru_cache<std::string, QRectF> boxes_;
};
