#pragma once
// What the fuzz targets share: the archive round trips, a small data set to evaluate over and
// a check that stops the run (a finding) when something that must hold does not.

#include "math/column/column_rows.hpp"
#include "math/data/data_set_archive.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expr_archive.hpp"
#include "math/expr/expression.hpp"
#include "support/archive_text.hpp"
#include "utility/archive_io.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace plx_fuzz {

inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Three variables x, y, z, each a raw variable, with ten rows of history allowed.
inline const math::Context& context() {
  static const math::Context c = [] {
    math::Context made;
    made.variable_names = {"x", "y", "z"};
    made.num_inputs = 3;
    made.allowed_raw_vars = {0, 1, 2};
    made.max_history_offset = 10;
    return made;
  }();
  return c;
}

// Eight rows of three variables, with a missing value and an infinity among them.
struct Small_data {
  math::Data_set data;
  math::Data_set_view view;
  std::vector<std::int32_t> rows{0, 1, 2, 3, 4, 5, 6, 7};

  Small_data() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> columns = {
        {1, 2, 3, 4, 5, 6, 7, 8}, {0.5, -1, nan, 4, 2, 0, -3, 9}, {10, 20, 30, inf, 50, 60, -70, 80}};
    math::Data_series series;
    for (const auto& c : columns) {
      hv::aligned_vector<double> column;
      for (double v : c) column.push_back(v);
      series.x.push_back(std::move(column));
    }
    data.series.push_back(std::move(series));
    data.update_stats();
    view.data_set = &data;
    view.series = {0};
    view.rows.push_back(rows);
    view.variables = {0, 1, 2};
    view.value_mode = math::Data_set_view::raw_mode;
  }
};

inline const Small_data& small_data() {
  static const Small_data d;
  return d;
}

// Evaluates `e` over the small data set through the search column entry in both precisions,
// the row entry and the display entry.
inline void evaluate(const math::Expression& e) {
  const Small_data& d = small_data();
  const math::View_rows source{&d.view, 0, &d.rows};
  math::Value_stack<math::Vec<double>> stack;
  math::Vec<double> column;
  const std::vector<math::Bytecode> no_programs;
  math::Expression::evaluate_column_double_set(e, &d.view, 0, &d.rows, &source, &context(), no_programs, &stack,
                                               &column);
  math::Value_stack<math::Vec<float>> float_stack;
  math::Vec<float> float_column;
  math::Expression::evaluate_column_float_set(e, &d.view, 0, &d.rows, &source, &context(), no_programs,
                                              &float_stack, &float_column);
  (void)e.evaluate_row_at_double(d.view, 0, 3, context());
  math::Vec<double> display;
  e.evaluate_series_double_standalone(d.view, 0, context(), display);
}

using plx_test::to_text;
using plx_test::to_xml;

// Loads `input` (XML when `name` is set, text otherwise); false on an archive error, the only
// failure a load may report.
template <class T>
bool load(std::string_view input, const char* name, T& value) {
  try {
    if (name != nullptr) hv::load_xml_archive(input, name, value);
    else hv::load_text_archive(input, value);
    return true;
  } catch (const hv::archive_error& e) {
    if (std::getenv("PLX_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "archive error: %s\n%.*s\n", e.what(), static_cast<int>(input.size()), input.data());
    return false;
  }
}

// What was loaded is written in both forms, and each reads back to a value that writes the
// same bytes again.
template <class T>
void round_trip(const T& value, const char* name) {
  const std::string xml = to_xml(value, name);
  const std::string text = to_text(value);
  T from_xml, from_text;
  require(load(xml, name, from_xml), "a written XML archive loads");
  require(load(text, nullptr, from_text), "a written text archive loads");
  require(to_xml(from_xml, name) == xml, "an XML archive reads back as written");
  require(to_text(from_text) == text, "a text archive reads back as written");
}

}  // namespace plx_fuzz
