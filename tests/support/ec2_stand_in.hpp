#pragma once
// Our own loopback stand-in for the EC2 query service, for tests of the cloud client. It runs
// on the scripted peer (127.0.0.1, plain or TLS), checks each request's shape, verifies its
// signature the way the service does, and answers a handful of actions from a scenario that
// the test sets up: accounts, security groups and instances whose state moves on by itself.
// Fault modes make it misbehave in the ways a real endpoint or a proxy in front of it can.
//
// The verifier shares no code with the client's signer: it decodes, re-encodes and sorts on
// its own, so a fault in either shows as a rejected signature. Secrets stay inside.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scripted_peer.hpp"

namespace plx_test {

struct Ec2_instance {
  std::string id;
  std::string image_id;
  std::string instance_type;
  int code = 0;            // 0 pending, 16 running, 32 shutting-down, 48 terminated, 80 stopped,
                           // 272 (a code the client does not count)
  std::string ip_address;  // "" when it has none
  std::string group_name;
  std::string reservation_id;
  std::string user_data{};  // as launched, decoded; "" when none
  // Listings still to show it pending, and the time from which it may run.
  int pending_listings = 0;
  std::chrono::steady_clock::time_point running_at{};
};

struct Ec2_rule {
  std::string protocol;
  int from_port = 0;
  int to_port = 0;
  std::string cidr;
  friend bool operator==(const Ec2_rule&, const Ec2_rule&) = default;
};

struct Ec2_logged_request {
  std::string request_line;
  std::string host;
  std::vector<std::pair<std::string, std::string>> parameters;  // decoded, in request order
  std::string action;
  std::string verdict;  // "accepted", "unknown key", "mismatch" or "unchecked"
  int status = 0;
};

class Ec2_stand_in {
public:
  enum class Fault {
    none,
    not_found_xml,      // 404 with an EC2 error document
    moved,              // 301 to elsewhere
    bad_status,         // a status line whose code is "FOO"
    stray_bytes,        // bytes before and after the document
    no_document,        // a 200 body without "<"
    malformed_xml,      // 200 with XML that does not parse
    html_503,           // 503 with an HTML page
    close_without_reply,
    comment_in_listing  // a comment among the listed instances
  };
  // How the service words a rule that already exists.
  enum class Duplicate_form { permission_already_authorized, rule_already_exists };

  struct Options {
    const Pem_identity* tls = nullptr;  // TLS with this identity, else plain TCP
    std::uint16_t port = 0;             // 0: any free port
    bool check_timestamp = true;        // within 15 minutes of the stand-in's clock
    bool stall = false;                 // accept, read the request and never answer
    std::chrono::milliseconds lifetime{120000};  // then it stops by itself
  };

  explicit Ec2_stand_in(Options options);
  Ec2_stand_in() : Ec2_stand_in(Options{}) {}
  ~Ec2_stand_in();
  Ec2_stand_in(const Ec2_stand_in&) = delete;
  Ec2_stand_in& operator=(const Ec2_stand_in&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:port", the endpoint host a client uses.
  std::string host() const;

  // --- scenario ---------------------------------------------------------------------------
  void add_account(const std::string& access_key, const std::string& secret_key);
  void subscribe(const std::string& access_key, const std::string& product_code);
  // Launching this image needs a subscription to the product code.
  void require_subscription(const std::string& image_id, const std::string& product_code);
  void add_group(const std::string& name, const std::string& description);
  void add_instance(const Ec2_instance& instance);
  // Gives a listed instance another address ("" takes it away), as when it boots later.
  void set_ip_address(const std::string& instance_id, const std::string& address);
  // New instances stay pending for this many listings, and at least this long.
  void set_slow_start(int pending_listings, std::chrono::milliseconds delay);
  // Instances get addresses 127.0.0.2, 127.0.0.3, ... when they turn running.
  void set_assign_addresses(bool assign);
  // More than `requests` requests within one second get 503 "RequestLimitExceeded".
  void set_request_limit(int requests);
  void set_fault(Fault fault);
  void set_duplicate_form(Duplicate_form form);
  // Refuses the nth request of `action` from now on (1: the next one) with an EC2 error of
  // this code and message; the requests before and after it are served as usual.
  void refuse(const std::string& action, int nth, const std::string& code,
              const std::string& message, int status = 400);
  // Run, without the stand-in's lock, when an instance turns running or is terminated.
  void on_running(std::function<void(const Ec2_instance&)> hook);
  void on_terminated(std::function<void(const Ec2_instance&)> hook);

  // --- what happened ----------------------------------------------------------------------
  std::vector<Ec2_logged_request> log() const;
  std::vector<Ec2_instance> instances() const;
  std::vector<Ec2_rule> rules(const std::string& group_name) const;

  struct State;

private:
  std::shared_ptr<State> state_;
  std::unique_ptr<Scripted_peer> peer_;
  std::uint16_t port_ = 0;
  std::thread watchdog_;  // owns stopping the peer, at the lifetime's end or on destruction
};

// What the verifier computes, open to tests of the stand-in itself: the Base64 HMAC-SHA256
// signature of a decoded parameter list (the Signature parameter left out), re-encoded after
// RFC 3986 and sorted by decoded name.
std::string ec2_stand_in_signature(const std::string& host, const std::string& secret_key,
                                   std::vector<std::pair<std::string, std::string>> parameters);

}  // namespace plx_test
