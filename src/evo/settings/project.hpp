#pragma once
// The open document: every spreadsheet the user loaded or entered, for each the searches
// defined on it (each a settings object), for each search the results it produced, and the
// current selection the interface's tabs show. Saved and loaded as one compressed archive
// file (project_file.cpp).
//
// The tree is public: the interface's project model edits it directly and then calls select
// or ensure_default_items. Row and search indices passed to the operations must name
// existing rows and searches (only find_search_by_name checks its row index). No lock: the
// project lives on the interface thread.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hv {
class Spreadsheet_data;
struct Spreadsheet_parse_result;
}

namespace evo {

class Desktop_settings;
class Original_settings;
class Results;

// Why a save failed, for the user: the system's reason, and the folder when it was the
// folder that refused the temporary file (a read-only folder holding a writable file).
struct Save_failure {
  int error = 0;       // errno; 0 when the stream did not keep it
  std::string reason;  // strerror(error), or "the stream failed"
  std::string folder;  // set when the temporary file could not be created there
};

// Walks a project's tree (Project::accept). Each visit answers whether the walk goes on; the
// base class answers true to all and is itself the visitor the interface uses.
class Project_visitor {
 public:
  virtual ~Project_visitor();
  virtual bool visit_spreadsheet(const std::shared_ptr<hv::Spreadsheet_data>& spreadsheet);
  virtual bool visit_settings(const std::shared_ptr<Original_settings>& settings);
  virtual bool visit_results(const std::shared_ptr<Results>& results);

  // During a row's own visit, its index; during its searches' visits one more. Likewise the
  // search's index during its settings visit, one more during its results' visits.
  int spreadsheets_visited = -1;
  int searches_visited = -1;
};

class Project {
 public:
  using Results_list = std::vector<std::shared_ptr<Results>>;
  // A settings object and its results list.
  using Search = std::pair<std::shared_ptr<Original_settings>, Results_list>;
  // A spreadsheet and its searches.
  using Row = std::pair<std::shared_ptr<hv::Spreadsheet_data>, std::vector<Search>>;

  std::string name;
  // The current spreadsheet, settings and results: objects of the tree, the results always
  // the first of the current search's list.
  std::shared_ptr<hv::Spreadsheet_data> spreadsheet;
  std::shared_ptr<Original_settings> settings;
  std::shared_ptr<Results> results;
  std::vector<Row> tree;
  // New default searches are Desktop_settings, and loading turns every search's settings
  // into one.
  bool desktop = true;

  // Counted in the resource counters; then ensure_default_items, so a new project holds one
  // spreadsheet with one search and one results object, all current.
  explicit Project(std::string name = {}, bool desktop = true);
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;
  ~Project();

  // Completes the tree: a first row when there is none (and selects it), a default search
  // for every row without one, a results object for every search without one. True when
  // anything was added.
  bool ensure_default_items();
  // Makes the row's spreadsheet, the search's settings and its first results current; false
  // only when all three already were.
  bool select(std::size_t row, std::size_t search);

  // The current (or a search's) settings as a Desktop_settings, sharing ownership; empty
  // when they are none.
  std::shared_ptr<Desktop_settings> current_desktop_settings() const;
  std::shared_ptr<Desktop_settings> search_desktop_settings(std::size_t row, std::size_t search) const;

  // -1 when no row holds the spreadsheet (compared by address).
  int find_spreadsheet(const std::shared_ptr<hv::Spreadsheet_data>& sheet) const;
  Row* find_row(const hv::Spreadsheet_data* sheet);
  Search* find_search(const Original_settings* settings);
  std::shared_ptr<Results>* find_results(const Results* results);
  // The first search of the row whose name (or optional "search_id") equals `text`; -1 when
  // none does (or, by name, when the row does not exist).
  int find_search_by_name(int row, const std::string& text) const;
  int find_search_by_id(std::size_t row, const std::string& text) const;
  int search_count(std::size_t row) const;
  int total_search_count() const;

  // Appends a row without searches, then ensure_default_items.
  bool add_spreadsheet(std::shared_ptr<hv::Spreadsheet_data> sheet);
  // Appends a search; its results list holds `results`, or a new empty Results.
  void add_search(std::size_t row, std::shared_ptr<Original_settings> settings,
                  std::shared_ptr<Results> results = nullptr);
  // Erases the row's search with that "search_id"; false, changing nothing, when the row has
  // fewer than two searches or none has the id.
  bool remove_search(std::size_t row, const std::string& search_id);
  void clear_searches(std::size_t row);
  void accept(Project_visitor& visitor);

  // ---- The project file (project_file.cpp) ----
  // One gzip member around the XML archive with the root element "project". True, or the
  // archive's or the stream's exception.
  bool save_to_stream(std::ostream& out) const;
  // Writes a temporary file beside `path` (beside the file it names, when `path` is a
  // symbolic link, which stays), checks and syncs it, and renames it over that file; on any
  // failure the old file is left as it was and no temporary file remains. False, with a line
  // on standard error and the cause in `failure` when given, for a file-system or stream
  // error; any other exception (a damaged project, memory) passes on.
  bool save_to_path(const std::string& path, Save_failure* failure = nullptr) const;
  // What the file would hold now, as a project of its own, to be written on another thread
  // while this one goes on changing: every spreadsheet, settings object, data set and results
  // object copied once and shared among the copy's searches as here, nothing shared with this
  // project. Settings are copied without their prepared data and views, which no file holds.
  std::shared_ptr<Project> copy_for_saving() const;
  // Reads a project (gzip, or plain XML when the stream starts with '<') into this one,
  // normally freshly constructed, checks what it read and repairs what older files lack.
  // False, with the reason in `message` when given, when the file cannot be read; the
  // project must then not be used.
  bool load_from_stream(std::istream& in, std::string* message = nullptr);
  bool load_from_path(const std::string& path, std::string* message = nullptr);

  template <class Archive>
  void save(Archive& ar, unsigned int version) const;
  template <class Archive>
  void load(Archive& ar, unsigned int version);
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  struct Counted {
    Counted();
    ~Counted();
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
  };
  // A member, so that a constructor failing in its body gives the count back.
  Counted counted_;

  // Without default items: copy_for_saving fills the tree itself.
  struct Without_default_items {};
  Project(Without_default_items, std::string name, bool desktop);

  void add_default_search(Row& row, hv::Spreadsheet_parse_result& record);
  // The project's repairs after a load: search ids, shared data sets with the target check,
  // the desktop conversion, missing default items and a valid selection.
  void repair_after_load();
};

// For tests: wraps the temporary file's buffer of save_to_path in the returned buffer (owned
// by the save), so that write and flush failures can be injected. Null: no wrapping.
using Save_stream_hook = std::streambuf* (*)(std::streambuf* file);
Save_stream_hook set_save_stream_hook(Save_stream_hook hook);

// A new Desktop_settings that takes over every Base member of `loaded` (which keeps empty
// ones), shares its data_original, and prepares its data from it.
std::shared_ptr<Desktop_settings> make_desktop_settings_from(Original_settings& loaded);

}  // namespace evo
