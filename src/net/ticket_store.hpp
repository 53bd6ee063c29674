#pragma once
// The newest session ticket each search server gave this user's program, for each client
// certificate, kept across program starts in one file of the user's settings folder.
//
// A server tells a returning client by the ticket it offers before any handshake is spent on
// it (server/session_tickets.hpp), so a program started anew during a flood on its own address
// is served as the returning client it is only if it still holds the ticket its last run was
// given. A ticket is offered only beside the certificate it was given to, as the server marks
// it as that certificate's.
//
// What the file keeps is a secret: each entry is a whole TLS session, with the resumption
// secret that goes with its ticket. It is harmless only because our server never resumes a
// session from a ticket (it takes one only as the mark of a returning client, and checks the
// client's certificate in full at every handshake): keep it so. A server that resumed sessions
// would let whoever reads this file be that client without its key.
//
// The file is the user's alone (0600, in the user's own folder), replaced whole through a
// temporary file and a rename, so a reader never meets half of one. It is read only when it is
// no link, is the user's own and open to nobody else; a file that does not read as a whole
// (damaged, cut short, open to other users, too large) is set aside as if there were none, and
// the next ticket writes it anew. Each run of the program (two windows, two searches started
// together) reads, merges and writes it under a lock of its own (a lock file beside it, held
// with flock), so that none loses another's ticket; the temporary files that a killed writer
// left are removed when the file is next read or written.
//
// Plain data, without OpenSSL: the sessions are held in their DER form.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

inline constexpr const char* ticket_file_name = "plexadyne-tickets";

// The servers and certificates a file remembers at most; past them the oldest goes.
inline constexpr std::size_t ticket_store_max_entries = 32;

// How long a keep waits for another run of the program to finish its own: a keep takes a few
// milliseconds, so only a run stopped in the middle of one holds the lock this long, and the
// ticket is then not kept in the file (this run keeps it in memory). A connection never waits
// for it: its tickets are written off its thread (Ticket_store::keep_later).
inline constexpr std::chrono::milliseconds ticket_lock_deadline{1000};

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
// Whether the file keeps `entry` as it is: its line reads back as the same entry (a host of
// printable characters, a port of 1 to 65535, no fingerprint or one of 32 bytes in the form it
// reads back in, a session within the bound).
bool is_keepable(const Kept_ticket& entry);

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
  // the newest, all under the file's lock. An entry the file could not keep as it is
  // (is_keepable) is not kept at all. Returns why the file could not be written, once: ""
  // when it was written, or when the same reason was returned before and no write has
  // succeeded since. A lock not had within ticket_lock_deadline (another run of the program
  // stopped in its keep) is such a reason: this ticket is lost from the file only.
  std::string keep(const Ticket_key& key, const std::string& session);
  // As keep, but only the memory at once: the file is written on a thread of the process's
  // own, one keep after another, so that the connection whose TLS library gave the ticket goes
  // on at once, whatever holds the file's lock. Why a write failed, when keep would return it,
  // goes to `tell` there. The keeps still waiting when the process exits are written first.
  // The store outlives its keeps: of_folder's are never destroyed.
  void keep_later(const Ticket_key& key, const std::string& session, std::function<void(const std::string&)> tell);

  // The file's path; "" for the memory-only store.
  const std::string& file() const { return file_; }

  explicit Ticket_store(const std::string& folder);
  Ticket_store(const Ticket_store&) = delete;
  Ticket_store& operator=(const Ticket_store&) = delete;

 private:
  // The entries of the file, none when it does not read; removes what killed writers left.
  std::vector<Kept_ticket> read_file() const;
  // `entries_` with `entry` as the newest, under mutex_.
  void keep_in_memory(const Kept_ticket& entry);
  // The file written with the entries of memory and of the file as it is now, the one of `key`
  // the newest; why it could not be, once, as keep returns it.
  std::string write_file(const Ticket_key& key);

  std::string file_;
  std::mutex writing_;  // one keep of this store at a time reads, merges and writes the file
  mutable std::mutex mutex_;
  std::vector<Kept_ticket> entries_;  // oldest first
  std::string said_;                  // the reason last returned by keep, under writing_
};

}  // namespace net
