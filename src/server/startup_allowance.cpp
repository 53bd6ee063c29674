#include "server/startup_allowance.hpp"

#include <charconv>

namespace net {

namespace {

bool parse_number(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::optional<Startup_limits> parse_startup_limits(const std::string& text, Startup_limits base) {
  const std::string_view all(text);
  const auto first = all.find(':');
  if (first == std::string_view::npos) {
    int both = 0;
    if (!parse_number(all, both) || both < 1) return std::nullopt;
    base.begin = base.full = both;
    base.rate = 100;
    return base;
  }
  const auto second = all.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Startup_limits limits = base;
  if (!parse_number(all.substr(0, first), limits.begin) ||
      !parse_number(all.substr(first + 1, second - first - 1), limits.rate) ||
      !parse_number(all.substr(second + 1), limits.full))
    return std::nullopt;
  if (limits.full < 1 || limits.begin > limits.full || limits.rate > 100) return std::nullopt;
  return limits;
}

std::string startup_limits_text(const Startup_limits& limits) {
  return std::to_string(limits.begin) + ":" + std::to_string(limits.rate) + ":" + std::to_string(limits.full);
}

Startup_allowance::Startup_allowance(const Startup_limits& limits, std::uint64_t seed) : limits_(limits) {
  if (seed != 0) {
    random_ = hv::random_state_from_word(seed);
  } else {
    hv::seed_from_clock(random_);
  }
}

Startup_allowance::Source Startup_allowance::source_of(const boost::asio::ip::address& address) {
  Source source{};
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), source.begin());
    return source;
  }
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return source_of(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  // One holder of an IPv6 network usually has a whole /64 to pick addresses from.
  const auto bytes = v6.to_bytes();
  std::copy(bytes.begin(), bytes.begin() + 8, source.begin());
  source[15] = 6;  // never equal to an IPv4 key, whose last 12 bytes are 0
  return source;
}

Startup_allowance::Decision Startup_allowance::admit(const boost::asio::ip::address& address,
                                                     Clock::time_point now) {
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  Decision decision;
  decision.waiting = waiting_;
  decision.pressed = waiting_ >= limits_.begin;
  auto counted = per_source_.find(source);
  if (counted != per_source_.end() && counted->second >= limits_.per_source) {
    decision.verdict = Verdict::source_full;
    return decision;
  }
  if (decision.pressed && !is_remembered(source, now)) {
    if (waiting_ >= limits_.full) {
      decision.verdict = Verdict::full;
      return decision;
    }
    // From `rate` percent at begin up to 100 % at full.
    const int span = limits_.full - limits_.begin;
    const int percent =
        limits_.rate + static_cast<int>(std::int64_t{100 - limits_.rate} * (waiting_ - limits_.begin) / span);
    if (hv::random_int(random_, 0, 99) < percent) {
      decision.verdict = Verdict::drawn;
      return decision;
    }
  }
  ++waiting_;
  if (counted == per_source_.end()) {
    per_source_.emplace(source, 1);
  } else {
    ++counted->second;
  }
  return decision;
}

void Startup_allowance::leave(const boost::asio::ip::address& address) {
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  if (waiting_ > 0) --waiting_;
  auto counted = per_source_.find(source);
  if (counted == per_source_.end()) return;
  if (--counted->second <= 0) per_source_.erase(counted);
}

void Startup_allowance::remember(const boost::asio::ip::address& address, Clock::time_point now) {
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  served_[source] = now;
  if (served_.size() <= remembered_sources) return;
  // The table stays small: the source served longest ago goes.
  auto oldest = served_.begin();
  for (auto it = served_.begin(); it != served_.end(); ++it)
    if (it->second < oldest->second) oldest = it;
  served_.erase(oldest);
}

bool Startup_allowance::is_remembered(const Source& source, Clock::time_point now) {
  const auto found = served_.find(source);
  if (found == served_.end()) return false;
  if (now - found->second <= remembered) return true;
  served_.erase(found);
  return false;
}

int Startup_allowance::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace net
