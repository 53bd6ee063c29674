#include "evo/settings/results_data_match.hpp"

#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"
#include "utility/hash.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace evo {

namespace {

// A computed input of a search: a formula of the columns whose values the search wrote into its
// data as a column of its own, named by the formula's text in parentheses (as a lagged value
// "(delay(x, 1))", a power "(t^2)" or a transformed target "(log(x))" are named;
// evo/engine/computed_variables.hpp).
bool names_computed_input(const std::string& name) {
  return name.size() > 2 && name.front() == '(' && name.back() == ')';
}

// Marks in `read` the settings' columns that the searched input `name` reads: the column of
// that name, or the columns the formula of a computed input reads. False, marking nothing, when
// the data lack what the input reads: a column of its name, or, for a computed input, any
// column its formula names.
bool mark_columns_read(const std::string& name, const Base_settings& settings, std::vector<bool>& read) {
  const std::vector<std::string>& present = settings.context.variable_names;
  const auto at = std::find(present.begin(), present.end(), name);
  if (at != present.end()) {
    const auto index = static_cast<std::size_t>(at - present.begin());
    if (index < read.size()) read[index] = true;
    return true;
  }
  if (!names_computed_input(name)) return false;
  math::Expression formula;
  if (math::parse_expression(name, settings.context, formula) != -1) return false;
  formula.mark_used_variables(read);
  return true;
}

}  // namespace

std::vector<std::string> variables_missing_from_data(const Results& results, const Base_settings& settings) {
  std::vector<std::string> missing;
  if (!results.has_search_context || results.solutions.empty()) return missing;
  std::vector<bool> read(settings.context.variable_names.size());
  for (const std::string& name : results.search_context.variable_names)
    if (!name.empty() && !mark_columns_read(name, settings, read)) missing.push_back(name);
  return missing;
}

std::vector<std::size_t> columns_read(const Results& results, const Base_settings& settings) {
  const std::size_t count = settings.context.variable_names.size();
  std::vector<std::size_t> columns;
  if (!results.has_search_context) {
    for (std::size_t v = 0; v < count; ++v) columns.push_back(v);
    return columns;
  }
  // The columns each input reads, in the order of the inputs, each once.
  std::vector<bool> seen(count);
  for (const std::string& name : results.search_context.variable_names) {
    std::vector<bool> read(count);
    if (name.empty() || !mark_columns_read(name, settings, read)) continue;
    for (std::size_t v = 0; v < count; ++v)
      if (read[v] && !seen[v]) {
        seen[v] = true;
        columns.push_back(v);
      }
  }
  return columns;
}

namespace {

// The relation with every call's arguments left out: what it does with the functions' values.
math::Expression without_arguments(const math::Expression& e) {
  std::vector<math::Expression> args;
  if (!math::op::is_function_call(e.op.id))
    for (const math::Expression& arg : e.args) args.push_back(without_arguments(arg));
  return math::Expression(e.op, std::move(args));
}

}  // namespace

bool asks_otherwise(const Results& results, const Base_settings& settings) {
  if (!results.has_search_context || results.solutions.empty()) return false;
  const math::Context& then = results.search_context;
  const math::Context& now = settings.context;
  if (then.num_functions != now.num_functions || then.function_context.size() != now.function_context.size())
    return true;
  // By the names, not the indexes: the columns may stand elsewhere in the data now.
  if (without_arguments(results.search_relation).to_string(then, "%.15g") !=
      without_arguments(settings.search_relation).to_string(now, "%.15g"))
    return true;
  for (std::size_t f = 0; f < then.function_context.size(); ++f) {
    const std::vector<std::string>& found_on = then.function_context[f].variable_names;
    const std::vector<std::string>& asked = now.function_context[f].variable_names;
    // An input added after the last keeps every formula reading as it did.
    if (asked.size() < found_on.size() || !std::equal(found_on.begin(), found_on.end(), asked.begin())) return true;
  }
  return false;
}

namespace {

void combine_text(std::uint64_t& seed, const std::string& text) {
  hv::hash_combine(seed, text.size());
  for (const char c : text) hv::hash_combine(seed, static_cast<unsigned char>(c));
}

std::uint64_t compute_values_digest(const math::Data_set& data) {
  std::uint64_t seed = 0;
  hv::hash_combine(seed, data.series.size());
  for (const math::Data_series& series : data.series) {
    hv::hash_combine(seed, series.x.size());
    for (const auto& column : series.x) {
      hv::hash_combine(seed, column.size());
      for (const double v : column) hv::hash_combine(seed, hv::hash_double(v));
    }
  }
  return seed;
}

// The last data set asked about: the results tab asks several times per refresh, about the
// same data, which may be large.
struct Digest_memo {
  std::mutex mutex;
  const math::Data_set* data = nullptr;
  std::string hash;
  std::uint64_t digest = 0;
};

Digest_memo& digest_memo() {
  static Digest_memo* memo = new Digest_memo;  // never destroyed: any thread may ask at exit
  return *memo;
}

}  // namespace

std::uint64_t data_values_digest(const math::Data_set& data) {
  Digest_memo& memo = digest_memo();
  {
    const std::lock_guard lock(memo.mutex);
    if (memo.data == &data && memo.hash == data.hash) return memo.digest;
  }
  const std::uint64_t digest = compute_values_digest(data);
  const std::lock_guard lock(memo.mutex);
  memo.data = &data;
  memo.hash = data.hash;
  memo.digest = digest;
  return digest;
}

std::vector<Normalized_variable> normalized_variables(const Results& results, const Base_settings& settings) {
  const std::vector<std::string>& present = settings.context.variable_names;
  std::vector<Normalized_variable> normalized;
  for (const std::size_t v : columns_read(results, settings)) {
    if (v >= settings.variable_options.size()) continue;
    const Variable_options& o = settings.variable_options[v];
    if (o.normalized) normalized.emplace_back(present[v], o);
  }
  return normalized;
}

std::uint64_t normalization_digest(const std::vector<Normalized_variable>& variables) {
  std::uint64_t seed = 0;
  hv::hash_combine(seed, variables.size());
  for (const auto& [name, o] : variables) {
    combine_text(seed, name);
    combine_text(seed, o.normalized_offset);
    combine_text(seed, o.normalized_scale);
    hv::hash_combine(seed, hv::hash_double(o.normalized_offset_effective));
    hv::hash_combine(seed, hv::hash_double(o.normalized_scale_effective));
  }
  return seed;
}

namespace {

// No weight expression, or one that weighs every row alike as the target tab writes it.
bool weighs_rows_alike(const std::string& text) { return text.empty() || text == "<none>" || text == "1.0"; }

}  // namespace

std::uint64_t preparation_digest(const Results& results, const Base_settings& settings) {
  std::uint64_t seed = 0;
  const std::string weights = settings.weight_expression();
  if (!weighs_rows_alike(weights)) combine_text(seed, weights);
  const std::vector<std::string>& names = settings.context.variable_names;
  const std::vector<std::size_t> searched = columns_read(results, settings);
  for (std::size_t v = 0; v < names.size() && v < settings.variable_options.size(); ++v) {
    const Variable_options& o = settings.variable_options[v];
    const bool read = std::find(searched.begin(), searched.end(), v) != searched.end();
    const bool smooth = read && o.smooth;
    const bool missing = o.missing && (read || o.leaves_out_missing_rows());
    if (!smooth && !missing && !o.outliers && !o.filter) continue;
    combine_text(seed, names[v]);
    hv::hash_combine(seed, (smooth ? 1u : 0u) | (missing ? 2u : 0u) | (o.outliers ? 4u : 0u) | (o.filter ? 8u : 0u));
    if (smooth) {
      hv::hash_combine(seed, hv::hash_double(o.smooth_amount));
      combine_text(seed, o.smooth_along);
      combine_text(seed, o.smooth_weight);
    }
    if (missing) hv::hash_combine(seed, static_cast<std::uint32_t>(o.missing_method));
    if (o.outliers) hv::hash_combine(seed, hv::hash_double(o.outliers_factor));
    if (o.filter) combine_text(seed, o.filter_expression);
  }
  return seed;
}

namespace {

// The names of the variables `relation` reads, in the order of the context.
std::vector<std::string> variables_read(const math::Expression& relation, const math::Context& context) {
  std::vector<bool> used(context.variable_names.size());
  relation.mark_used_variables(used);
  std::vector<std::string> names;
  for (std::size_t v = 0; v < used.size(); ++v)
    if (used[v]) names.push_back(context.variable_names[v]);
  return names;
}

// The variables the relation of the results' search reads (its target side, its computed
// inputs and its functions' arguments), by name; none known for results without a stored
// context, whose search is taken to be that of the settings.
std::vector<std::string> variables_read_by_search(const Results& results) {
  return results.has_search_context ? variables_read(results.search_relation, results.search_context)
                                    : std::vector<std::string>();
}

// Everything of the settings that the search's data views are built from, copied whole, so
// that a digest is taken again for any change of them.
struct Search_inputs {
  const math::Data_set* data = nullptr;
  std::string data_hash;
  boost::property_tree::ptree options;
  std::vector<Variable_options> variable_options;
  std::vector<Function_options> function_options;
  math::Expression relation;
  math::Context context;
  std::int32_t fitness_metric = 0;
  // The variables the results' search read, by name (inputs_read).
  std::vector<std::string> read;

  Search_inputs(const Results& results, const Original_settings& settings)
      : data(settings.data_original.get()),
        data_hash(settings.data_original->hash),
        options(settings.optional_settings.tree()),
        variable_options(settings.variable_options),
        function_options(settings.function_options),
        relation(settings.search_relation),
        context(settings.context),
        fitness_metric(settings.fitness_metric),
        read(inputs_read(results)) {}

  bool operator==(const Search_inputs& o) const {
    const auto same_ops = [](const Function_options& a, const Function_options& b) {
      return std::equal(a.ops.begin(), a.ops.end(), b.ops.begin(), b.ops.end(), [](const Op_options& x, const Op_options& y) {
        return x.enabled == y.enabled && hv::hash_double(x.complexity) == hv::hash_double(y.complexity);
      });
    };
    return data == o.data && data_hash == o.data_hash && fitness_metric == o.fitness_metric && read == o.read &&
           variable_options == o.variable_options && relation == o.relation && context == o.context &&
           options == o.options &&
           std::equal(function_options.begin(), function_options.end(), o.function_options.begin(),
                      o.function_options.end(), same_ops);
  }

  static std::vector<std::string> inputs_read(const Results& results) {
    return results.prepared_rows_read ? *results.prepared_rows_read : variables_read_by_search(results);
  }
};

// The views the search reads, built by the builder every search runs on: for the training and
// the validation view each series with its rows and their weights, and at each row the value
// there of every variable `read` names (the settings' own search's for none), the values its
// formulas are fitted to and read; and how many first rows each function leaves to the
// history its lagged values need. A variable the search would not have now counts as missing.
std::uint64_t compute_prepared_rows_digest(const std::vector<std::string>& read, const Original_settings& settings) {
  std::uint64_t seed = 0;
  std::shared_ptr<Search_settings> search;
  try {
    search = make_search_settings(settings);
  } catch (const std::exception&) {
    // Settings out of step with the data, or a target that does not parse: no row is read,
    // as no search can run.
    return seed;
  }
  const math::Context& context = search->context;
  hv::hash_combine(seed, static_cast<std::uint32_t>(context.max_history_offset));
  hv::hash_combine(seed, context.function_context.size());
  for (const math::Context& nested : context.function_context)
    hv::hash_combine(seed, static_cast<std::uint32_t>(nested.max_history_offset));
  std::vector<std::int32_t> columns;
  for (const std::string& name : read.empty() ? variables_read(search->search_relation, context) : read) {
    const auto at = std::find(context.variable_names.begin(), context.variable_names.end(), name);
    const auto v = at == context.variable_names.end() ? -1 : static_cast<std::int32_t>(at - context.variable_names.begin());
    combine_text(seed, name);
    hv::hash_combine(seed, v >= 0 ? 1u : 0u);
    if (v >= 0) columns.push_back(v);
  }
  for (const math::Data_set_view* view : {search->training_view.get(), search->validation_view.get()}) {
    hv::hash_combine(seed, view->series.size());
    for (std::size_t k = 0; k < view->series.size(); ++k) {
      const auto series = static_cast<std::int32_t>(k);
      const std::size_t rows = k < view->rows.size() ? view->rows[k].size() : 0;
      hv::hash_combine(seed, static_cast<std::uint32_t>(view->series[k]));
      hv::hash_combine(seed, rows);
      for (std::size_t j = 0; j < rows; ++j) {
        const auto position = static_cast<std::int32_t>(j);
        hv::hash_combine(seed, static_cast<std::uint32_t>(view->rows[k][j]));
        hv::hash_combine(seed, hv::hash_double(view->row_weight(series, position)));
        for (const std::int32_t v : columns) {
          double value = 0;
          view->get_value(series, position, v, &value);
          hv::hash_combine(seed, hv::hash_double(value));
        }
      }
    }
  }
  return seed;
}

// The last few preparations asked about: the results tab asks several times per refresh, and
// the project's searches each ask in turn.
struct Prepared_memo {
  std::mutex mutex;
  std::deque<std::pair<Search_inputs, std::uint64_t>> known;  // the latest first
};

Prepared_memo& prepared_memo() {
  static Prepared_memo* memo = new Prepared_memo;  // never destroyed: any thread may ask at exit
  return *memo;
}

constexpr std::size_t prepared_memo_size = 4;

}  // namespace

std::uint64_t prepared_rows_digest(const Results& results, const Original_settings& settings) {
  if (!settings.data_original) return 0;
  Search_inputs inputs(results, settings);
  Prepared_memo& memo = prepared_memo();
  {
    const std::lock_guard lock(memo.mutex);
    for (const auto& [key, digest] : memo.known)
      if (key == inputs) return digest;
  }
  const std::uint64_t digest = compute_prepared_rows_digest(inputs.read, settings);
  const std::lock_guard lock(memo.mutex);
  memo.known.emplace_front(std::move(inputs), digest);
  if (memo.known.size() > prepared_memo_size) memo.known.pop_back();
  return digest;
}

void mark_found_on_current_data(Results& results, const Original_settings& settings) {
  if (settings.data_original) results.data_digest = data_values_digest(*settings.data_original);
  results.normalization = normalized_variables(results, settings);
  results.normalization_digest = normalization_digest(*results.normalization);
  results.preparation_digest = preparation_digest(results, settings);
  results.prepared_rows_read = variables_read_by_search(results);
  results.prepared_rows_digest = prepared_rows_digest(results, settings);
  results.data_mark_unreadable = false;
}

void mark_found_on_current_data_if_unknown(Results& results, const Original_settings& settings) {
  if (!results.data_digest && settings.data_original) results.data_digest = data_values_digest(*settings.data_original);
  // The variables of results without members may not be those of the members to come.
  if (results.solutions.empty()) return;
  const std::uint64_t prepared = preparation_digest(results, settings);
  // A file that tells only the preparation's settings: the rows and values are those of now
  // while the settings and the values are those the results were found on.
  if (!results.prepared_rows_digest && (!results.preparation_digest || *results.preparation_digest == prepared) &&
      !data_values_changed(results, settings)) {
    results.prepared_rows_read = variables_read_by_search(results);
    results.prepared_rows_digest = prepared_rows_digest(results, settings);
  }
  if (!results.preparation_digest) results.preparation_digest = prepared;
  if (results.normalization) return;
  std::vector<Normalized_variable> now = normalized_variables(results, settings);
  const std::uint64_t digest = normalization_digest(now);
  // A digest read from a file names the normalisation; the options themselves are known once
  // the settings hold it.
  if (results.normalization_digest && *results.normalization_digest != digest) return;
  results.normalization = std::move(now);
  results.normalization_digest = digest;
}

bool data_values_changed(const Results& results, const Original_settings& settings) {
  if (results.solutions.empty() || !results.data_digest || !settings.data_original) return false;
  return *results.data_digest != data_values_digest(*settings.data_original);
}

bool normalization_changed(const Results& results, const Base_settings& settings) {
  if (results.solutions.empty() || !results.normalization_digest) return false;
  return *results.normalization_digest != normalization_digest(normalized_variables(results, settings));
}

bool preparation_changed(const Results& results, const Original_settings& settings) {
  if (results.solutions.empty()) return false;
  if (results.prepared_rows_digest) return *results.prepared_rows_digest != prepared_rows_digest(results, settings);
  if (results.preparation_digest) return *results.preparation_digest != preparation_digest(results, settings);
  return false;
}

bool data_mark_unreadable(const Results& results) { return results.data_mark_unreadable && !results.solutions.empty(); }

bool found_on_other_data(const Results& results, const Original_settings& settings) {
  return !variables_missing_from_data(results, settings).empty() || data_values_changed(results, settings) ||
         normalization_changed(results, settings) || preparation_changed(results, settings) ||
         data_mark_unreadable(results);
}

namespace {

const char* const mark_branch = "results";
const char* const values_key = "data_digest";
const char* const normalization_key = "normalization_digest";
const char* const preparation_key = "preparation_digest";
const char* const prepared_rows_key = "prepared_rows_digest";
const char* const prepared_rows_version_key = "prepared_rows_version";
const char* const prepared_rows_read_key = "prepared_rows_read";
const char* const read_name_key = "name";
const char* const front_key = "front_digest";

std::string digest_text(std::uint64_t digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, digest >>= 4) text[static_cast<std::size_t>(i)] = digits[digest & 0xf];
  return text;
}

// Exactly 16 hexadecimal digits; anything else is no digest.
std::optional<std::uint64_t> digest_of_text(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t digest = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    digest = digest << 4 | static_cast<std::uint64_t>(v);
  }
  return digest;
}

// How prepared_rows_digest is taken now: from the views the search itself reads. The versions
// before took it from a view of their own, whose digest no version now can take again.
constexpr int prepared_rows_version = 2;

// The version key's text for a rows digest: the version and the digest it was written with, so
// that a digest written again by a version that does not know the key is not taken for one of
// this version.
std::string prepared_rows_version_text(std::uint64_t rows) {
  return std::to_string(prepared_rows_version) + " " + digest_text(rows);
}

}  // namespace

std::uint64_t front_digest(const Results& results) {
  std::uint64_t seed = 0;
  hv::hash_combine(seed, results.solutions.front.size());
  for (const auto& item : results.solutions.front)
    for (const double objective : item.metrics) hv::hash_combine(seed, hv::hash_double(objective));
  hv::hash_combine(seed, results.resume_strings.size());
  for (const Resume_record& record : results.resume_strings) {
    hv::hash_combine(seed, record.first.size());
    for (const std::string& text : record.first) combine_text(seed, text);
  }
  return seed;
}

void erase_data_mark(Base_settings& settings) {
  // A file's options are any tree: the mark's keys may stand more than once, and in more
  // than one branch of the mark's name. Every copy goes, though only the first is read.
  boost::property_tree::ptree& options = settings.optional_settings.tree();
  for (auto branch = options.begin(); branch != options.end();) {
    if (branch->first != mark_branch) {
      ++branch;
      continue;
    }
    branch->second.erase(values_key);
    branch->second.erase(normalization_key);
    branch->second.erase(preparation_key);
    branch->second.erase(prepared_rows_key);
    branch->second.erase(prepared_rows_version_key);
    branch->second.erase(prepared_rows_read_key);
    branch->second.erase(front_key);
    // A branch of other keys, which this program does not write, stays.
    if (branch->second.empty() && branch->second.data().empty()) branch = options.erase(branch);
    else ++branch;
  }
}

void write_data_mark(const Results& results, Base_settings& settings) {
  erase_data_mark(settings);
  if (results.solutions.empty() || !results.data_digest) return;
  boost::property_tree::ptree& options = settings.optional_settings.tree();
  auto branch = options.find(mark_branch);
  boost::property_tree::ptree& marks =
      branch != options.not_found() ? branch->second
                                    : options.push_back({mark_branch, boost::property_tree::ptree()})->second;
  marks.push_back({values_key, boost::property_tree::ptree(digest_text(*results.data_digest))});
  if (results.normalization_digest)
    marks.push_back({normalization_key, boost::property_tree::ptree(digest_text(*results.normalization_digest))});
  if (results.data_mark_unreadable) {
    // Written back as unreadable as it was read: opened again, the front is still found on
    // other data until a search marks it anew.
    marks.push_back({preparation_key, boost::property_tree::ptree(std::string())});
  } else {
    if (results.preparation_digest)
      marks.push_back({preparation_key, boost::property_tree::ptree(digest_text(*results.preparation_digest))});
    if (results.prepared_rows_digest) {
      marks.push_back({prepared_rows_key, boost::property_tree::ptree(digest_text(*results.prepared_rows_digest))});
      marks.push_back({prepared_rows_version_key,
                       boost::property_tree::ptree(prepared_rows_version_text(*results.prepared_rows_digest))});
      if (results.prepared_rows_read) {
        boost::property_tree::ptree names;
        for (const std::string& name : *results.prepared_rows_read)
          names.push_back({read_name_key, boost::property_tree::ptree(name)});
        marks.push_back({prepared_rows_read_key, std::move(names)});
      }
    }
  }
  marks.push_back({front_key, boost::property_tree::ptree(digest_text(front_digest(results)))});
}

void read_data_mark(Results& results, Base_settings& settings) {
  const boost::property_tree::ptree& options = settings.optional_settings.tree();
  // Where write_data_mark puts it: the first branch of the mark's name, its first keys.
  const auto text = [&](const char* key) { return options.get_optional<std::string>(std::string(mark_branch) + "." + key); };
  const auto values = text(values_key);
  const auto normalization = text(normalization_key);
  const auto preparation = text(preparation_key);
  const auto prepared_rows = text(prepared_rows_key);
  const auto rows_version = text(prepared_rows_version_key);
  std::optional<std::vector<std::string>> rows_read;
  if (const auto names = options.get_child_optional(std::string(mark_branch) + "." + prepared_rows_read_key)) {
    rows_read.emplace();
    for (const auto& [key, name] : *names)
      if (key == read_name_key) rows_read->push_back(name.data());
  }
  const auto front = text(front_key);
  const auto digest_of = [](const boost::optional<std::string>& t) { return t ? digest_of_text(*t) : std::nullopt; };
  const std::optional<std::uint64_t> digest = digest_of(values);
  const std::optional<std::uint64_t> normalized = digest_of(normalization);
  const std::optional<std::uint64_t> prepared = digest_of(preparation);
  const std::optional<std::uint64_t> rows = digest_of(prepared_rows);
  const std::optional<std::uint64_t> of_front = digest_of(front);
  // A key that is there but holds no digest (empty, cut, not hexadecimal) was damaged.
  const bool damaged = (values && !digest) || (normalization && !normalized) || (preparation && !prepared) ||
                       (prepared_rows && !rows) || (front && !of_front);
  erase_data_mark(settings);
  // No mark of a front, or that of another front (an older version's search replaced it):
  // the results were found on the data stored with them.
  if (results.solutions.empty() || !front || (of_front && *of_front != front_digest(results))) return;
  if (damaged) {
    // Whatever the mark said of this front is not known: found on other data until searched again.
    results.data_mark_unreadable = true;
    const std::string line =
        "The project file's record of the data these results were found on is unreadable: they are shown as found "
        "on other data until the search runs again\n";
    const std::lock_guard hold(results.log_mutex());
    if (results.log_text.size() < line.size() ||
        results.log_text.compare(results.log_text.size() - line.size(), line.size(), line) != 0)
      results.log_text += line;
    return;
  }
  if (digest) {
    results.data_digest = digest;
    results.normalization_digest = normalized;
    results.normalization.reset();
    results.preparation_digest = prepared;
    // A rows digest of a version before tells rows this version cannot take again: the
    // results are compared by the preparation's settings until the rows are known, as in a
    // file that tells no rows.
    const bool rows_of_now = rows && rows_version && *rows_version == prepared_rows_version_text(*rows);
    results.prepared_rows_digest = rows_of_now ? rows : std::nullopt;
    // Without the names the digest holds, those the results' context reads.
    results.prepared_rows_read = rows_of_now ? rows_read : std::nullopt;
  }
}

}  // namespace evo
