#pragma once
// Outputs and configuration of the component logger (log.hpp): the console and log-file
// transports, the JSON configuration that says which outputs exist and up to which level each
// writes each component, the scope that starts and ends the logger, and builders of
// configuration texts.
//
// A configuration is a JSON array (an object is read the same way, its member values in key
// order) of outputs such as
//
//     [ { "url" : "console://",
//         "components" : { "evo" : { "maximum_log_level" : "debug" } } },
//       { "url" : "file://logs/run.log", "components" : { ... } } ]
//
// Names of components and levels may have any letter case; components an output does not name
// stay at NONE for it. Mistakes are reported on standard error and the entry is skipped.

#include "utility/log.hpp"

#include <json/forwards.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace hv {

// Writes to standard output; reopening does nothing.
class console_transport : public log_transport {
public:
  void reopen() override;
  std::ostream& stream() override;
};

// Appends to a file, opened at construction. When opening fails the stream is in the fail
// state and lines are lost until a reopen succeeds.
class file_transport : public log_transport {
public:
  explicit file_transport(const std::string& path);
  // Closes and opens the same path again (after a rotation).
  void reopen() override;
  std::ostream& stream() override;
  const std::string& path() const { return path_; }

private:
  std::string path_;
  std::ofstream stream_;
};

// "console://..." gives a console transport, "file://path" a file transport (a relative path
// is taken inside the log directory when one is set); anything else an empty pointer.
std::shared_ptr<log_transport> make_log_transport(const std::string& url);

// Creates the directory and its missing parents, then keeps it for relative log-file paths; a
// failure raises boost::filesystem::filesystem_error and keeps the previous directory. The
// empty text, the start value, means none.
void set_log_directory(const std::string& path);
std::string log_directory();

// The configuration as JSON (comments allowed). A syntax error throws std::runtime_error
// "Error parsing log_config: <reader's messages> '<text>'".
Json::Value parse_log_config(const std::string& text);

// The transports the configuration describes, in order, with their levels.
std::vector<std::shared_ptr<log_transport>> parse_log_transports(const std::string& text);

// A log-file path to start the logger with (console at INFO, the file at DEBUG).
struct dlog_log_file {
  std::string path;
};

// Held while a program runs with the component logger. The first scope created while no
// logger exists starts one and ends it when destroyed; later scopes change nothing. If the
// configuration throws, the exception propagates and the logger stays, with no transports.
class dlog_scope {
public:
  explicit dlog_scope(const std::string& config_text);
  explicit dlog_scope(const dlog_log_file& log_file);
  ~dlog_scope();
  dlog_scope(const dlog_scope&) = delete;
  dlog_scope& operator=(const dlog_scope&) = delete;

  bool owns() const { return owns_; }

private:
  bool owns_ = false;
};

// Replaces the running logger's configuration; nothing when it is inert.
void dlog_configure(const std::string& text);
// The configuration last applied, or "[]\n" when the logger is inert.
std::string dlog_config_text();

// The 41 component names and the six level names, in the order of their numbers.
std::vector<std::string> log_component_names();
std::vector<std::string> log_level_names();

// One output with its url and, for the reader, the lists of valid component and level names.
std::string make_transport_config(const std::string& url);
// The same with every component at `level`.
std::string make_transport_config(const std::string& url, int level);
// Sets the level of one component in an output's text.
void set_transport_component_level(std::string& text, int component, int level);
// A console output with every component at INFO (when with_console), then the file
// "file://" + path with every component at DEBUG.
std::string default_log_config(const std::string& path, bool with_console);

// Creates or truncates the file and writes the text; false when that fails.
bool write_text_file(const std::string& text, const std::string& path);
// Reads the whole file into `text`; false, with `text` unchanged, when that fails.
bool read_text_file(std::string& text, const std::string& path);

}  // namespace hv
