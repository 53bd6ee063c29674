#pragma once
// The newest session ticket each search server gave this user's program, for each client
// certificate, kept across program starts in one file of the user's settings folder.
//
// A server tells a returning client by the ticket it offers before any handshake is spent on
// it (server/session_tickets.hpp), so a program started anew during a flood on its own address
// is served as the returning client it is only if it still holds the ticket its last run was
// given. A ticket opens nothing: the server never resumes a session from one, and checks the
// client's certificate in full at every handshake. A ticket is offered only beside the
// certificate it was given to, as the server marks it as that certificate's.
//
// The file is the user's alone (0600, in the user's own folder), replaced whole through a
// temporary file and a rename, so a reader never meets half of one. A file that does not read
// as a whole (damaged, cut short, open to other users, too large) is set aside as if there were
// none, and the next ticket writes it anew.
//
// Plain data, without OpenSSL: the sessions are held in their DER form.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

inline constexpr const char* ticket_file_name = "plexadyne-tickets";

// The servers and certificates a file remembers at most; past them the oldest goes.
inline constexpr std::size_t ticket_store_max_entries = 32;

// Who a ticket is for: the server, and the SHA-256 fingerprint ("AB:CD:...") of the client
// certificate shown to it, "" for none.
struct Ticket_key {
  std::string host;
  int port = 0;
  std::string fingerprint;

  bool operator==(const Ticket_key&) const = default;
};

struct Kept_ticket {
  Ticket_key key;
  std::string session;  // the DER form of the TLS session holding the ticket
};

// The text of a tickets file with these entries, oldest first.
std::string ticket_file_text(const std::vector<Kept_ticket>& entries);
// The entries of a tickets file's text; nullopt when it is no whole such text (any line out of
// its form, a session of no hex or past the bound, a second entry for one key).
std::optional<std::vector<Kept_ticket>> parse_ticket_file(const std::string& text);

// The tickets of one folder, for the whole process ("" keeps them in memory only). Safe on any
// thread.
class Ticket_store {
 public:
  // The store of `folder`, made (and its file read) at the first call for it; never destroyed,
  // as a connection may keep a ticket while the process exits.
  static Ticket_store& of_folder(const std::string& folder);

  // The session kept for `key`; "" when there is none.
  std::string find(const Ticket_key& key) const;
  // Keeps `session` for `key` in place of the one before, and writes the file: the entries of
  // the file as it is now (another run of the program may have written it), with this one as
  // the newest.
  void keep(const Ticket_key& key, const std::string& session);

  // The file's path; "" for the memory-only store.
  const std::string& file() const { return file_; }

  explicit Ticket_store(const std::string& folder);
  Ticket_store(const Ticket_store&) = delete;
  Ticket_store& operator=(const Ticket_store&) = delete;

 private:
  // The entries of the file, none when it does not read.
  std::vector<Kept_ticket> read_file() const;

  std::string file_;
  mutable std::mutex mutex_;
  std::vector<Kept_ticket> entries_;  // oldest first
};

}  // namespace net
