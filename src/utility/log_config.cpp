/*
 * Turns a JSON text into log transports and installs them in the running logger. The path runs
 * from dlog_scope or dlog_configure to dlog_impl::configure, which has parse_log_transports build
 * the outputs, then swaps them in and recomputes the maxima used by the quick level test. Mistakes
 * in single entries are reported and skipped, while a syntax error is thrown before anything is
 * replaced. The builders work the other way and produce texts this reader accepts. The log
 * directory is separate shared state with its own mutex, consulted when a file transport is made.
 */
#include "utility/log_config.hpp"

#include "utility/json.hpp"
#include "utility/system_info.hpp"
#include "utility/text.hpp"

#include <json/value.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace hv {

namespace {

std::mutex log_directory_mutex;
std::string log_directory_path;

// Appending puts each write at the current end of the file, so opening an existing log never
// truncates it, even while a transport being replaced still has the same path open.
constexpr std::ios::openmode append_mode = std::ios::out | std::ios::app | std::ios::binary;

// A member of an object; nothing for a missing member or a value that is no object.
const Json::Value* find_member(const Json::Value& value, const char* name) {
  // jsoncpp's find raises an error on values such as strings or numbers, so the type is tested
  // first. The pointer returned refers into value and lives no longer than it does.
  if (!value.isObject()) return nullptr;
  return value.find(name, name + std::char_traits<char>::length(name));
}

// For "evo" with "debug" this sets levels[5] to 4. An entry that fails a check leaves the
// component at its earlier level, NONE from the transport's constructor. Warnings go to standard
// error and must not go through the logger: configure holds the state's mutex during this call,
// and write_line would wait for it forever.
void read_component_levels(const Json::Value& components, log_transport& transport) {
  for (const std::string& name : components.getMemberNames()) {
    const Json::Value& entry = components[name];
    const Json::Value* level_text = find_member(entry, "maximum_log_level");
    if (level_text == nullptr || !level_text->isString()) {
      std::cerr << "WARNING: ignorning non-string maximum_log_level in " << write_json_styled(entry)
                << '\n';
      continue;
    }
    const int level = dlog_parse_level(level_text->asString());
    if (level >= log_level_count) {
      std::cerr << "WARNING: unknown level " << level_text->asString() << '\n';
      continue;
    }
    const int component = dlog_parse_component(name);
    if (component >= log_component_count) {
      std::cerr << "WARNING: unknown component " << name << '\n';
      continue;
    }
    transport.levels[component] = level;
  }
}

Json::Value names_array(const std::vector<std::string>& names) {
  Json::Value list(Json::arrayValue);
  for (const std::string& name : names) list.append(name);
  return list;
}

}  // namespace

void console_transport::reopen() {}

std::ostream& console_transport::stream() { return std::cout; }

file_transport::file_transport(const std::string& path) : path_(path), stream_(path, append_mode) {}

void file_transport::reopen() {
  // Opening a file stream that is already open fails, so it is closed first. A successful open
  // also clears the stream's error state, which lets a transport recover after an earlier failure.
  if (stream_.is_open()) stream_.close();
  stream_.open(path_, append_mode);
}

std::ostream& file_transport::stream() { return stream_; }

std::shared_ptr<log_transport> make_log_transport(const std::string& url) {
  static const std::string console = "console://";
  static const std::string file = "file://";
  if (url.compare(0, console.size(), console) == 0) return std::make_shared<console_transport>();
  if (url.compare(0, file.size(), file) != 0) return nullptr;
  std::string path = url.substr(file.size());
  const std::string directory = log_directory();
  if (path.compare(0, 1, "/") != 0 && !directory.empty()) path = directory + "/" + path;
  std::cout << "INFO: Writing logfile " << path << " (file_transport)" << std::endl;
  return std::make_shared<file_transport>(path);
}

void set_log_directory(const std::string& path) {
  // The empty text is the start value, "no log directory"; there is nothing to create.
  if (!path.empty()) create_directories(path);
  std::lock_guard<std::mutex> lock(log_directory_mutex);
  log_directory_path = path;
}

std::string log_directory() {
  std::lock_guard<std::mutex> lock(log_directory_mutex);
  return log_directory_path;
}

Json::Value parse_log_config(const std::string& text) {
  static const std::string json_prefix = "Error parsing JSON object: ";
  try {
    return parse_json(text);
  } catch (const json_parse_error& e) {
    std::string errors = e.what();
    // The parser's own prefix is cut off so that the message does not announce the parse error
    // twice.
    if (errors.compare(0, json_prefix.size(), json_prefix) == 0) errors.erase(0, json_prefix.size());
    throw std::runtime_error("Error parsing log_config: " + errors + " '" + text + "'");
  }
}

// Not a pure parse: each accepted file url opens, and if need be creates, its file at once. A
// scalar or null configuration gives an empty list.
std::vector<std::shared_ptr<log_transport>> parse_log_transports(const std::string& text) {
  const Json::Value config = parse_log_config(text);
  std::vector<std::shared_ptr<log_transport>> transports;
  if (!config.isArray() && !config.isObject()) return transports;
  for (const Json::Value& element : config) {
    const Json::Value* url = find_member(element, "url");
    if (url == nullptr || !url->isString()) {
      std::cerr << "WARNING: url property doesn't exist or is not a string of\n"
                << write_json_styled(element) << '\n';
      continue;
    }
    std::shared_ptr<log_transport> transport = make_log_transport(url->asString());
    if (!transport) {
      std::cerr << "WARNING: CAN'T FIND LOGGER FOR url: " << url->asString() << '\n';
      continue;
    }
    // Added before its components are looked at, so an output without a usable "components" object
    // still counts as a transport, with every level at NONE.
    transports.push_back(transport);
    const Json::Value* components = find_member(element, "components");
    if (components == nullptr || !components->isObject()) {
      std::cerr << "WARNING: component property doesn't exist or is not an object of\n"
                << write_json_styled(element) << '\n';
      continue;
    }
    read_component_levels(*components, *transport);
  }
  return transports;
}

void dlog_impl::configure(const std::string& text) {
  // Declared before the lock and so destroyed after it is released: the old transports close their
  // files without holding up threads that write lines.
  std::vector<std::shared_ptr<log_transport>> replaced;
  std::lock_guard<std::mutex> lock(mutex);
  // The step that can reject the text comes before any member changes, which is what leaves the
  // old configuration working after an exception.
  std::vector<std::shared_ptr<log_transport>> parsed = parse_log_transports(text);
  config_text = text;
  replaced.swap(transports);
  transports.swap(parsed);
  for (int c = 0; c < log_component_count; ++c) {
    // Starts from NONE instead of the old maximum, so levels can also go down and earlier
    // dlog_set_level calls are forgotten. With EVO at INFO on the console and DEBUG in the file,
    // the maximum is 4.
    int highest = log_level::NONE;
    for (const std::shared_ptr<log_transport>& t : transports) highest = std::max(highest, t->levels[c]);
    max_levels[c].store(highest, std::memory_order_relaxed);
  }
}

dlog_scope::dlog_scope(const std::string& config_text) {
  std::shared_ptr<dlog_impl> state = dlog_start();
  // Another scope's logger is running: this one's configuration text is ignored and owns_ stays
  // false, so the destructor will not stop it.
  if (!state) return;
  owns_ = true;
  // When this throws, the scope never exists and nothing ends the new logger: it stays,
  // without transports.
  state->configure(config_text);
}

dlog_scope::dlog_scope(const dlog_log_file& log_file)
    : dlog_scope(default_log_config(log_file.path, true)) {}

dlog_scope::~dlog_scope() {
  if (owns_) dlog_stop();
}

void dlog_configure(const std::string& text) {
  if (std::shared_ptr<dlog_impl> state = dlog_state()) state->configure(text);
}

std::string dlog_config_text() {
  std::shared_ptr<dlog_impl> state = dlog_state();
  if (!state) return write_json_styled(Json::Value(Json::arrayValue));
  // configure assigns config_text under this mutex, so the copy must be made while holding it.
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->config_text;
}

std::vector<std::string> log_component_names() {
  std::vector<std::string> names;
  for (int c = 0; c < log_component_count; ++c) names.push_back(dlog_component_name(c));
  return names;
}

std::vector<std::string> log_level_names() {
  std::vector<std::string> names;
  for (int l = 0; l < log_level_count; ++l) names.push_back(dlog_level_name(l));
  return names;
}

// The two available_ lists only inform a human; parse_log_transports reads just "url" and
// "components". Without the latter the output is accepted with a warning and stays silent.
std::string make_transport_config(const std::string& url) {
  Json::Value transport(Json::objectValue);
  transport["url"] = url;
  transport["available_components"] = names_array(log_component_names());
  transport["available_levels"] = names_array(log_level_names());
  return write_json_styled(transport);
}

std::string make_transport_config(const std::string& url, int level) {
  std::string text = make_transport_config(url);
  for (int c = 0; c < log_component_count; ++c) set_transport_component_level(text, c, level);
  return text;
}

// Missing objects on the way are created and other members kept. The text is assigned last, so a
// parse error leaves it unchanged. A number out of range is written as "UNKNOWN", which the reader
// later skips with a warning.
void set_transport_component_level(std::string& text, int component, int level) {
  Json::Value transport = parse_json(text);
  transport["components"][dlog_component_name(component)]["maximum_log_level"] =
      dlog_level_name(level);
  text = write_json_styled(transport);
}

std::string default_log_config(const std::string& path, bool with_console) {
  Json::Value config(Json::arrayValue);
  // The builder returns text, which is parsed again so that the output becomes an object in the
  // array and not a quoted string.
  if (with_console) config.append(parse_json(make_transport_config("console://", log_level::INFO)));
  config.append(parse_json(make_transport_config("file://" + path, log_level::DEBUG)));
  return write_json_styled(config);
}

bool write_text_file(const std::string& text, const std::string& path) {
  std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing writes out what is still buffered and records a failure in the stream, so it has to
  // come before the test.
  out.close();
  // A write that fails (a full disk) must not pass for a written file.
  return !out.fail();
}

bool read_text_file(std::string& text, const std::string& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  // Read into a separate string and swapped in only on success. The test is for bad, a real read
  // error, because reaching the end of a file can set the fail bit as well.
  std::string content = read_stream(in);
  if (in.bad()) return false;
  text.swap(content);
  return true;
}

}  // namespace hv
