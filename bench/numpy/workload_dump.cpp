// Writes the whole-column benchmark's workload (column_workload.hpp) to a directory, for the
// numpy comparison to evaluate the very same trees over the very same values:
//   columns.f64       the 10 columns one after another, 12 800 little-endian doubles each
//   arithmetic.txt    one tree a line in postfix: x<k> for a variable, add sub mul div exp log sin
//   elementary.txt    the same for the trees with exp, log and sin
//   predictor_rows.txt the 32 rows of a fitness predictor, one a line
//   check.f64         our double results of the first 20 arithmetic trees over every row, which
//                     numpy's correctly rounded arithmetic must repeat bit for bit: the proof that
//                     both sides evaluate the same trees

#include "../column_workload.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr std::size_t check_trees = 20;

void postfix(const math::Expression& e, std::string& out) {
  for (const math::Expression& a : e.args) postfix(a, out);
  if (!out.empty()) out += ' ';
  switch (e.op.id) {
    case math::op::INPUT_VARIABLE: out += "x" + std::to_string(e.op.x_index); break;
    case math::op::ADD: out += "add"; break;
    case math::op::SUBTRACT: out += "sub"; break;
    case math::op::MULTIPLY: out += "mul"; break;
    case math::op::DIVIDE: out += "div"; break;
    case math::op::EXP: out += "exp"; break;
    case math::op::LOG: out += "log"; break;
    case math::op::SIN: out += "sin"; break;
    default: out += "?"; break;
  }
}

bool write_trees(const std::string& path, const std::vector<math::Expression>& trees) {
  std::ofstream file(path);
  for (const math::Expression& e : trees) {
    std::string line;
    postfix(e, line);
    file << line << '\n';
  }
  return static_cast<bool>(file);
}

bool write_check(const std::string& path, const column_bench::Workload& w) {
  std::ofstream file(path, std::ios::binary);
  auto* stack = math::tls_value_stack_vec_double();
  const math::Stack_slots<math::Vec<double>> caller(*stack, 1);
  math::Vec<double>* out = caller.ptr(0);
  const math::View_rows source{&w.view, 0, &w.all_rows};
  for (std::size_t t = 0; t < check_trees; ++t) {
    math::Expression::evaluate_column_double_set(w.arithmetic[t], source.view, 0, &w.all_rows, &source, &w.context,
                                                 w.programs, stack, out);
    out->expand();
    file.write(reinterpret_cast<const char*>(out->data.data()),
               static_cast<std::streamsize>(out->data.size() * sizeof(double)));
  }
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <directory>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const column_bench::Workload& w = column_bench::workload();
  std::ofstream columns(dir + "/columns.f64", std::ios::binary);
  for (const auto& column : w.data.series[0].x)
    columns.write(reinterpret_cast<const char*>(column.data()),
                  static_cast<std::streamsize>(column.size() * sizeof(double)));
  std::ofstream rows(dir + "/predictor_rows.txt");
  for (std::int32_t r : w.predictor_rows) rows << r << '\n';
  const bool ok = static_cast<bool>(columns) && static_cast<bool>(rows) &&
                  write_trees(dir + "/arithmetic.txt", w.arithmetic) &&
                  write_trees(dir + "/elementary.txt", w.elementary) && write_check(dir + "/check.f64", w);
  if (!ok) std::cerr << "could not write the workload to " << dir << "\n";
  return ok ? 0 : 1;
}
