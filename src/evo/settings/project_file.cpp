// The project file: the project's archive form, the checks and repairs a load runs, the
// crash-safe save through a temporary file beside the destination, and the conversion of
// loaded settings into Desktop_settings.

#include "evo/settings/project.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/settings/settings_archive.hpp"
#include "utility/archive_collection.hpp"
#include "utility/archive_error.hpp"
#include "utility/archive_io.hpp"
#include "utility/compressed_archive.hpp"
#include "utility/log.hpp"
#include "utility/random.hpp"
#include "utility/resource_usage.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/temp_file.hpp"

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <boost/uuid/uuid_serialize.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <fstream>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>

namespace evo::project_file_detail {

using boost::serialization::make_nvp;

// A search (std::pair of settings and results list) in the library's pair form, its list
// loaded without trusting the stored count.
struct Search_ref {
  Project::Search* search;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    ar& make_nvp("first", search->first);
    auto results = hv::archived_vector(search->second);
    ar& make_nvp("second", results);
  }
};

struct Search_items {
  template <class Archive>
  static void save(Archive& ar, const Project::Search& x) {
    Search_ref ref{const_cast<Project::Search*>(&x)};
    ar << make_nvp("item", ref);
  }
  template <class Archive>
  static void load(Archive& ar, Project::Search& x) {
    Search_ref ref{&x};
    ar >> make_nvp("item", ref);
  }
};

// A row (std::pair of spreadsheet and searches) in the library's pair form.
struct Row_ref {
  Project::Row* row;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    ar& make_nvp("first", row->first);
    auto searches = hv::archived_vector<Search_items>(row->second);
    ar& make_nvp("second", searches);
  }
};

struct Row_items {
  template <class Archive>
  static void save(Archive& ar, const Project::Row& x) {
    Row_ref ref{const_cast<Project::Row*>(&x)};
    ar << make_nvp("item", ref);
  }
  template <class Archive>
  static void load(Archive& ar, Project::Row& x) {
    Row_ref ref{&x};
    ar >> make_nvp("item", ref);
  }
};

}  // namespace evo::project_file_detail

// Locals that stand for the tree's pairs while it is archived: never tracked, as the pairs
// they stand for are not.
BOOST_CLASS_TRACKING(evo::project_file_detail::Search_ref, boost::serialization::track_never)
BOOST_CLASS_TRACKING(evo::project_file_detail::Row_ref, boost::serialization::track_never)
BOOST_CLASS_VERSION(evo::Project, 0)

namespace evo {
namespace {

using boost::serialization::make_nvp;

std::atomic<Save_stream_hook> save_stream_hook{nullptr};

[[noreturn]] void reject(const std::string& what) { throw hv::archive_error("invalid project: " + what); }

std::string search_label(std::size_t row, std::size_t search, const Original_settings* s) {
  std::string label = "search " + std::to_string(search) + " of row " + std::to_string(row);
  if (s) label += " ('" + s->name + "')";
  return label;
}

// A results object that stores the context its search ran under must fit it: the context's
// own lists, its relation, and every solution of its front. Older objects store no context;
// their solutions are read under the search's settings later, which check them there.
void check_results(const Results& r, const std::string& where) {
  if (!r.has_search_context) return;
  const math::Context& c = r.search_context;
  if (std::string fault = context_fault(c, "the context of the results of " + where); !fault.empty()) reject(fault);
  if (std::string fault = relation_fault(r.search_relation, c, true); !fault.empty())
    reject("the relation of the results of " + where + " " + fault);
  for (std::size_t i = 0; i < r.solutions.front.size(); ++i)
    if (!r.fits_search_context(r.solutions.front[i].object.encoding))
      reject("solution " + std::to_string(i) + " of the results of " + where + " lies outside their context");
}

// A null pointer where the tree must hold an object is damage.
void check_tree(const Project& p) {
  for (std::size_t i = 0; i < p.tree.size(); ++i) {
    const Project::Row& row = p.tree[i];
    if (!row.first) reject("row " + std::to_string(i) + " has no spreadsheet");
    for (std::size_t j = 0; j < row.second.size(); ++j) {
      const Project::Search& search = row.second[j];
      if (!search.first) reject(search_label(i, j, nullptr) + " has no settings");
      for (const std::shared_ptr<Results>& r : search.second) {
        if (!r) reject(search_label(i, j, search.first.get()) + " has an empty results slot");
        check_results(*r, search_label(i, j, search.first.get()));
      }
    }
  }
  if (p.results) check_results(*p.results, "the current search");
}

// A line on standard error and in the log for a failed save, by its errno.
void report_save_failure(const std::string& path, const std::string& what, int code) {
  if (code == EACCES)
    std::cerr << "Invalid permissions on file: " << what << std::endl;
  else if (code == EXDEV)
    std::cerr << "Cross device link error between tmp dir and file path: " << what << std::endl;
  else
    // The cause first, as the save's dialog gives it; then the step that failed.
    std::cerr << "Cannot save " << path << ": " << (code != 0 ? std::strerror(code) : "the stream failed") << " ("
              << what << ")" << std::endl;
  HV_DLOG(hv::log_component::QPJ_HANDLER, hv::log_level::ERROR, "Could not save %s: %s", path.c_str(), what.c_str());
}

// A failure of the stream the archive writes to, with the reason the buffer kept.
struct Stream_failure {
  std::string what;
  int error;
};

[[noreturn]] void raise_stream_error(const char* what, const std::string& path, int err) {
  throw Stream_failure{std::string(what) + " " + path + ": " + (err != 0 ? std::strerror(err) : "the stream failed"),
                       err};
}

// Passes every write to the file's buffer and keeps the system's reason for the first
// failure, which the archive and the compressor above it do not hand on.
class Reason_keeping_buffer : public std::streambuf {
 public:
  explicit Reason_keeping_buffer(std::streambuf* file) : file_(file) {}
  // The errno of the first failure; 0 when nothing failed, or when the reason was lost.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    errno = 0;
    const std::streamsize written = file_->sputn(s, n);
    if (written < n) keep();
    return written;
  }
  int sync() override {
    errno = 0;
    const int result = file_->pubsync();
    if (result != 0) keep();
    return result;
  }

 private:
  void keep() {
    if (error_ == 0) error_ = errno;
  }
  std::streambuf* file_;
  int error_ = 0;
};

}  // namespace

Save_stream_hook set_save_stream_hook(Save_stream_hook hook) { return save_stream_hook.exchange(hook); }

// ---- The archive form ----

namespace {

// What each search's first results were found on, in the search's options for as long as the
// file is written (results_data_match.hpp); the settings in memory never keep it.
class Data_marks {
 public:
  explicit Data_marks(const std::vector<Project::Row>& tree) {
    for (const Project::Row& row : tree)
      for (const Project::Search& search : row.second) {
        if (!search.first) continue;
        marked_.push_back(search.first.get());
        if (!search.second.empty() && search.second.front()) write_data_mark(*search.second.front(), *search.first);
        else erase_data_mark(*search.first);
      }
  }
  ~Data_marks() {
    for (Original_settings* settings : marked_) erase_data_mark(*settings);
  }
  Data_marks(const Data_marks&) = delete;
  Data_marks& operator=(const Data_marks&) = delete;

 private:
  std::vector<Original_settings*> marked_;
};

// Every search's mark taken out of its options and given to its first results.
void read_data_marks(std::vector<Project::Row>& tree) {
  for (Project::Row& row : tree)
    for (Project::Search& search : row.second) {
      if (!search.second.empty() && search.second.front()) read_data_mark(*search.second.front(), *search.first);
      else erase_data_mark(*search.first);
    }
}

}  // namespace

template <class Archive>
void Project::save(Archive& ar, unsigned int /*version*/) const {
  const Data_marks marks(tree);
  ar << make_nvp("name", name);
  const boost::uuids::uuid uuid = hv::new_uuid();
  const boost::uuids::uuid parent_uuid = hv::new_uuid();
  ar << make_nvp("uuid", uuid);
  ar << make_nvp("parent_uuid", parent_uuid);
  ar << make_nvp("spreadsheet", spreadsheet);
  ar << make_nvp("settings", settings);
  ar << make_nvp("results", results);
  auto rows = hv::archived_vector<project_file_detail::Row_items>(const_cast<std::vector<Row>&>(tree));
  ar << make_nvp("tree", rows);
}

template <class Archive>
void Project::load(Archive& ar, unsigned int /*version*/) {
  ar >> make_nvp("name", name);
  boost::uuids::uuid uuid;
  ar >> make_nvp("uuid", uuid);
  ar >> make_nvp("parent_uuid", uuid);
  ar >> make_nvp("spreadsheet", spreadsheet);
  ar >> make_nvp("settings", settings);
  ar >> make_nvp("results", results);
  auto rows = hv::archived_vector<project_file_detail::Row_items>(tree);
  ar >> make_nvp("tree", rows);
  check_tree(*this);
  read_data_marks(tree);
  repair_after_load();
}

template <class Archive>
void Project::serialize(Archive& ar, unsigned int version) {
  boost::serialization::split_member(ar, *this, version);
}

template void Project::serialize<boost::archive::xml_oarchive>(boost::archive::xml_oarchive&, unsigned int);
template void Project::serialize<hv::Xml_iarchive>(hv::Xml_iarchive&, unsigned int);

// ---- Repairs ----

void Project::repair_after_load() {
  // Search ids: each search's index within its row where a file has none.
  for (Row& row : tree)
    for (std::size_t j = 0; j < row.second.size(); ++j)
      if (row.second[j].first->search_id().empty()) row.second[j].first->set_search_id(std::to_string(j));

  // Shared data sets and the target check.
  for (Row& row : tree) {
    std::shared_ptr<math::Data_set> first_data;
    for (std::size_t j = 0; j < row.second.size(); ++j) {
      Original_settings& s = *row.second[j].first;
      if (j == 0) {
        first_data = s.data_original;
      } else if (first_data && s.data_original != first_data) {
        // Sharing the first search's data is refused when that data has more columns than
        // this search has variables: preparing it would throw and the whole file would not
        // open. The search keeps its own data then.
        const bool fits = first_data->series.empty() || first_data->series[0].x.size() <= s.variable_options.size();
        if (fits) {
          s.data_original = first_data;
          s.update_history_limits();
          s.update_effective_datasets(true);
        } else {
          HV_DLOG(hv::log_component::CONTROLLER, hv::log_level::DEBUG,
                  "WARNING: the search '%s' in project '%s' has more data columns in its row's data than variables; "
                  "it keeps its own data.",
                  s.name.c_str(), name.c_str());
        }
      }
      if (s.search_relation.max_variable_index() >= s.context.num_inputs) {
        HV_DLOG(hv::log_component::CONTROLLER, hv::log_level::DEBUG,
                "WARNING: the search '%s' in project '%s' has an invalid target expression, reseting it.",
                s.name.c_str(), name.c_str());
        s.set_search_relation(math::Expression(), true);
      }
    }
  }

  // Desktop conversion. A settings object the file shares between searches stays shared:
  // converting it twice would hand the second search the emptied original.
  if (desktop) {
    std::map<const Original_settings*, std::shared_ptr<Original_settings>> converted;
    for (Row& row : tree)
      for (Search& search : row.second) {
        std::shared_ptr<Original_settings>& done = converted[search.first.get()];
        if (!done) done = make_desktop_settings_from(*search.first);
        if (search.first == settings) settings = done;
        search.first = done;
      }
  }

  // Completion, and a selection inside the tree: a row of the current spreadsheet holding a
  // search of the current settings whose first results are the current ones.
  ensure_default_items();
  bool in_tree = false;
  for (const Row& row : tree)
    for (const Search& search : row.second)
      in_tree |= spreadsheet && row.first == spreadsheet && search.first == settings && search.second.front() == results;
  if (!in_tree) select(0, 0);
}

std::shared_ptr<Desktop_settings> make_desktop_settings_from(Original_settings& loaded) {
  auto d = std::make_shared<Desktop_settings>();
  d->exchange_base(loaded);
  d->data_original = loaded.data_original;
  d->update_history_limits();
  d->data_original->update_stats();
  d->update_history_limits();
  d->apply_weight_expression();
  d->update_normalization();
  d->set_effective_datasets(*d->data_original, true);
  d->set_effective_datasets(*d->data_original, false);
  return d;
}

// ---- The copy a save writes ----

namespace {

// Copies each object of a project once, so that what the project shares (the current objects
// with the tree, one data set among a row's searches) the copy shares too and the file keeps
// its references.
class Saving_copier {
 public:
  std::shared_ptr<hv::Spreadsheet_data> sheet(const std::shared_ptr<hv::Spreadsheet_data>& s) {
    return once(sheets_, s, [](const hv::Spreadsheet_data& x) { return std::make_shared<hv::Spreadsheet_data>(x); });
  }
  std::shared_ptr<Results> results(const std::shared_ptr<Results>& r) {
    return once(results_, r, [](const Results& x) { return std::make_shared<Results>(x); });
  }
  std::shared_ptr<Original_settings> settings(const std::shared_ptr<Original_settings>& s) {
    return once(settings_, s, [this](const Original_settings& x) -> std::shared_ptr<Original_settings> {
      std::shared_ptr<math::Data_set> copied = data(x.data_original);
      if (const auto* desktop = dynamic_cast<const Desktop_settings*>(&x))
        return std::make_shared<Desktop_settings>(*desktop, std::move(copied));
      return std::make_shared<Original_settings>(x, std::move(copied));
    });
  }

 private:
  std::shared_ptr<math::Data_set> data(const std::shared_ptr<math::Data_set>& d) {
    // A settings object always has a data set; an empty one stands in should one lack it.
    if (!d) return std::make_shared<math::Data_set>();
    return once(data_, d, [](const math::Data_set& x) { return std::make_shared<math::Data_set>(x); });
  }

  template <class T, class Copy>
  static std::shared_ptr<T> once(std::map<const T*, std::shared_ptr<T>>& done, const std::shared_ptr<T>& source,
                                 Copy copy) {
    if (!source) return nullptr;
    std::shared_ptr<T>& made = done[source.get()];
    if (!made) made = copy(*source);
    return made;
  }

  std::map<const hv::Spreadsheet_data*, std::shared_ptr<hv::Spreadsheet_data>> sheets_;
  std::map<const Original_settings*, std::shared_ptr<Original_settings>> settings_;
  std::map<const math::Data_set*, std::shared_ptr<math::Data_set>> data_;
  std::map<const Results*, std::shared_ptr<Results>> results_;
};

}  // namespace

std::shared_ptr<Project> Project::copy_for_saving() const {
  std::shared_ptr<Project> copy(new Project(Without_default_items{}, name, desktop));
  Saving_copier copier;
  copy->spreadsheet = copier.sheet(spreadsheet);
  copy->settings = copier.settings(settings);
  copy->results = copier.results(results);
  copy->tree.reserve(tree.size());
  for (const Row& row : tree) {
    Row& copied = copy->tree.emplace_back(copier.sheet(row.first), std::vector<Search>{});
    copied.second.reserve(row.second.size());
    for (const Search& search : row.second) {
      Search& s = copied.second.emplace_back(copier.settings(search.first), Results_list{});
      s.second.reserve(search.second.size());
      for (const std::shared_ptr<Results>& r : search.second) s.second.push_back(copier.results(r));
    }
  }
  return copy;
}

// ---- Streams and files ----

bool Project::save_to_stream(std::ostream& out) const {
  hv::save_compressed_xml(out, [this](boost::archive::xml_oarchive& archive) {
    archive << make_nvp("project", *this);
  });
  return true;
}

bool Project::save_to_path(const std::string& path, Save_failure* failure) const {
  namespace fs = boost::filesystem;
  const auto failed = [&](const std::string& what, int code, const std::string& folder) {
    report_save_failure(path, what, code);
    if (failure) {
      failure->error = code;
      failure->reason = code != 0 ? std::strerror(code) : "the stream failed";
      failure->folder = folder;
    }
    return false;
  };
  std::string target, directory;
  try {
    target = hv::save_target(path);
    directory = fs::path(target).parent_path().string();
    if (directory.empty()) directory = ".";
  } catch (const fs::filesystem_error& e) {
    return failed(e.what(), e.code().value(), std::string());
  }
  std::unique_ptr<hv::Temp_file> temp;
  try {
    temp = std::make_unique<hv::Temp_file>(directory, fs::path(target).filename().string());
  } catch (const fs::filesystem_error& e) {
    const int code = e.code().value();
    // A folder that takes no new file, though the project itself may be writable; a missing
    // folder or a full disk is said as it is.
    const bool folder = code == EACCES || code == EPERM || code == EROFS;
    return failed(e.what(), code, folder ? directory : std::string());
  }
  try {
    const std::string temp_path = temp->path();
    {
      std::ofstream file(temp_path, std::ios::binary | std::ios::trunc);
      if (!file.good()) raise_stream_error("Error opening", temp_path, errno);
      const Save_stream_hook hook = save_stream_hook.load();
      std::unique_ptr<std::streambuf> wrapped(hook ? hook(file.rdbuf()) : nullptr);
      Reason_keeping_buffer buffer(wrapped ? wrapped.get() : file.rdbuf());
      std::ostream out(&buffer);
      try {
        save_to_stream(out);
      } catch (...) {
        // The archive reports a failed stream as its own error, without the reason; the
        // stream's error carries the system's (a full disk, say).
        if (out.good()) throw;
        raise_stream_error("Error writing", temp_path, buffer.error());
      }
      if (!out.flush()) raise_stream_error("Error writing", temp_path, buffer.error());
      errno = 0;
      if (!file.flush()) raise_stream_error("Error writing", temp_path, errno);
      file.close();
      if (file.fail()) raise_stream_error("Error closing", temp_path, errno);
    }
    temp->move_to(target);
    return true;
  } catch (const Stream_failure& e) {
    return failed(e.what, e.error, std::string());
  } catch (const fs::filesystem_error& e) {
    return failed(e.what(), e.code().value(), std::string());
  }
}

bool Project::load_from_stream(std::istream& in, std::string* message) {
  std::string error;
  const bool ok = hv::load_compressed_xml(
      in, [this](hv::Xml_iarchive& archive) { archive >> make_nvp("project", *this); }, &error);
  if (!ok && message) *message = error.empty() ? "the file holds no project" : error;
  return ok;
}

bool Project::load_from_path(const std::string& path, std::string* message) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (message) *message = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  return load_from_stream(in, message);
}

}  // namespace evo
