#pragma once
// The server's allowance for connections that have not yet shown a trusted certificate and
// the hello: anyone who reaches the port can open them, so they get a place of their own,
// apart from the clients already served, and cannot crowd those out.
//
//   - From `begin` waiting connections on, a newcomer is refused with a probability that rises
//     from `rate` percent to 100 % at `full`; at `full` every newcomer is refused.
//   - One source (an IPv4 address, an IPv6 /64) may have at most `per_source` waiting.
//   - A source from which a client was served lately is spared the first rule (not the
//     second): one flood cannot keep the server's own clients out by filling the allowance.
//
// The draws come from a seeded generator, so that a test can repeat them. Safe from any thread.

#include "utility/random.hpp"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace net {

struct Startup_limits {
  int begin = 256;
  int rate = 30;  // percent
  int full = 512;
  int per_source = 4;
};

// "BEGIN:RATE:FULL" (or a single number, which is both begin and full); nullopt when the text
// is not that, or when begin > full or rate > 100. The per-source limit is left as given.
std::optional<Startup_limits> parse_startup_limits(const std::string& text, Startup_limits base = {});
std::string startup_limits_text(const Startup_limits& limits);

class Startup_allowance {
 public:
  using Clock = std::chrono::steady_clock;
  using Source = std::array<unsigned char, 16>;

  enum class Verdict { admitted, full, drawn, source_full };

  struct Decision {
    Verdict verdict = Verdict::admitted;
    int waiting = 0;  // connections waiting when it arrived (its own not counted)
    bool pressed = false;  // admitted at or past `begin`: its handshake gets the short deadline
  };

  // How long a served source is remembered, and how many are.
  static constexpr std::chrono::hours remembered{24};
  static constexpr std::size_t remembered_sources = 1024;

  Startup_allowance(const Startup_limits& limits, std::uint64_t seed);

  // Counts the newcomer from `address` when it is admitted.
  Decision admit(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());
  // An admitted connection is no longer waiting (served, or gone).
  void leave(const boost::asio::ip::address& address);
  // A client from `address` was served: its source is spared the draws for a while.
  void remember(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());

  int waiting() const;
  const Startup_limits& limits() const { return limits_; }

  // The key a source is counted under.
  static Source source_of(const boost::asio::ip::address& address);

 private:
  bool is_remembered(const Source& source, Clock::time_point now);

  const Startup_limits limits_;
  mutable std::mutex mutex_;
  hv::Random_state random_;
  int waiting_ = 0;
  std::map<Source, int> per_source_;
  std::map<Source, Clock::time_point> served_;
};

}  // namespace net
