#include "net/ticket_store.hpp"

#include "net/tls.hpp"
#include "utility/log.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <sstream>

namespace net {

namespace {

constexpr const char* header = "Plexadyne session tickets 1";
// A session with its ticket and the server's certificate takes one or two kilobytes; the bound
// keeps a whole file of them within what read_text_file reads.
constexpr std::size_t max_session_bytes = 8192;
static_assert(ticket_store_max_entries * (2 * max_session_bytes + 512) < pem_file_max_bytes,
              "a full tickets file must stay readable");

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of lower-case hex text; nullopt when it is none.
std::optional<std::string> bytes_of(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

bool is_host(const std::string& text) {
  return !text.empty() && text.size() <= 255 &&
         std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// One entry's line: host, port, fingerprint ("-" for none), session.
std::optional<Kept_ticket> parse_line(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(' ', from)) != std::string::npos; from = at + 1)
    fields.push_back(line.substr(from, at - from));
  fields.push_back(line.substr(from));
  if (fields.size() != 4 || !is_host(fields[0])) return std::nullopt;
  Kept_ticket entry;
  entry.key.host = fields[0];
  const std::string& port = fields[1];
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), entry.key.port);
  if (error != std::errc() || end != port.data() + port.size() || entry.key.port < 1 || entry.key.port > 65535)
    return std::nullopt;
  if (fields[2] != "-") {
    if (fingerprint_bytes(fields[2]).empty()) return std::nullopt;
    entry.key.fingerprint = fields[2];
  }
  if (fields[3].size() > 2 * max_session_bytes) return std::nullopt;
  auto session = bytes_of(fields[3]);
  if (!session) return std::nullopt;
  entry.session = std::move(*session);
  return entry;
}

// The entries without the one for `key`.
void drop(std::vector<Kept_ticket>& entries, const Ticket_key& key) {
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Kept_ticket& e) { return e.key == key; }),
                entries.end());
}

}  // namespace

std::string ticket_file_text(const std::vector<Kept_ticket>& entries) {
  std::string text = std::string(header) + "\n";
  for (const Kept_ticket& e : entries)
    text += e.key.host + " " + std::to_string(e.key.port) + " " + (e.key.fingerprint.empty() ? "-" : e.key.fingerprint) +
            " " + hex_of(e.session) + "\n";
  return text;
}

std::optional<std::vector<Kept_ticket>> parse_ticket_file(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != header) return std::nullopt;
  std::vector<Kept_ticket> entries;
  // Every line whole, the last one too: a file cut short is no file.
  if (text.back() != '\n') return std::nullopt;
  while (std::getline(lines, line)) {
    auto entry = parse_line(line);
    if (!entry || entries.size() >= ticket_store_max_entries) return std::nullopt;
    for (const Kept_ticket& e : entries)
      if (e.key == entry->key) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Ticket_store& Ticket_store::of_folder(const std::string& folder) {
  static std::mutex making;
  // Never destroyed: a connection may end, and keep its ticket, while the process exits.
  static auto* const stores = new std::map<std::string, std::unique_ptr<Ticket_store>>;
  std::lock_guard lock(making);
  std::unique_ptr<Ticket_store>& store = (*stores)[folder];
  if (!store) store = std::make_unique<Ticket_store>(folder);
  return *store;
}

Ticket_store::Ticket_store(const std::string& folder)
    : file_(folder.empty() ? std::string() : folder + "/" + ticket_file_name) {
  entries_ = read_file();
}

std::vector<Kept_ticket> Ticket_store::read_file() const {
  if (file_.empty()) return {};
  try {
    // The user's alone: a file others may read is none of this program's.
    auto entries = parse_ticket_file(read_text_file(file_, "session tickets file", File_privacy::owner_only));
    if (entries) return std::move(*entries);
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING, "The session tickets file %s is set aside: damaged",
            file_.c_str());
  } catch (const std::exception& e) {
    // None yet, most often.
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::INFO, "No session tickets kept: %s", e.what());
  }
  return {};
}

std::string Ticket_store::find(const Ticket_key& key) const {
  std::lock_guard lock(mutex_);
  for (const Kept_ticket& e : entries_)
    if (e.key == key) return e.session;
  return {};
}

void Ticket_store::keep(const Ticket_key& key, const std::string& session) {
  if (session.empty() || session.size() > max_session_bytes || !is_host(key.host) || key.port < 1 ||
      key.port > 65535)
    return;
  std::lock_guard lock(mutex_);
  // Another run of the program may have kept tickets of its own since this one read the file:
  // the file's entries count, and this run's others stand in for those it lost.
  std::vector<Kept_ticket> entries = read_file();
  std::vector<Kept_ticket> older;
  for (const Kept_ticket& e : entries_)
    if (std::none_of(entries.begin(), entries.end(), [&](const Kept_ticket& f) { return f.key == e.key; }))
      older.push_back(e);
  entries.insert(entries.begin(), older.begin(), older.end());
  drop(entries, key);
  entries.push_back({key, session});
  if (entries.size() > ticket_store_max_entries)
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(ticket_store_max_entries));
  entries_ = std::move(entries);
  if (file_.empty()) return;
  try {
    write_private_file(file_, ticket_file_text(entries_), "session tickets file");
  } catch (const std::exception& e) {
    // The ticket still serves this run.
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING, "%s", e.what());
  }
}

}  // namespace net
