#pragma once
// The EC2 query client: one signed GET request of the EC2 Query API (version 2014-06-15,
// signature version 2 with HMAC-SHA256) per operation, sent over the HTTP connections and read
// into a property tree. Stateless: every operation gets the endpoint host, the keys, an
// optional error receiver and the transport choice, and blocks its thread until the reply is in.
//
// Error receivers are only appended to, one line per error, except that an unexpected
// exception replaces their content with its message. No line ever carries the secret key, a
// signed target or a signature.
//
// The endpoint host is "host" or "host:port"; the whole text is what the Host line carries and
// what the signature covers.

#include <boost/property_tree/ptree_fwd.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hv {

// The provider's EC2 endpoint, the default of the "ec2EndpointHost" setting.
inline constexpr const char* default_ec2_endpoint_host = "ec2.amazonaws.com";

class Ec2_client {
public:
  using ptree = boost::property_tree::ptree;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  Ec2_client() = delete;

  // --- cloud operations -------------------------------------------------------------------
  static bool verify_keys(const std::string& host, const std::string& access_key,
                          const std::string& secret_key, std::string* error, bool use_https);
  static bool describe_instances(const std::string& host, const std::string& access_key,
                                 const std::string& secret_key, std::vector<ptree>& instances,
                                 std::string* error, bool use_https);
  // The instances of that image and type that are pending or running.
  static bool describe_active_instances(const std::string& host, const std::string& access_key,
                                        const std::string& secret_key,
                                        const std::string& image_id,
                                        const std::string& instance_type,
                                        std::vector<ptree>& instances, std::string* error,
                                        bool use_https);
  // `user_data`, when not empty, is handed to every instance as its user data (sent in
  // base64); the search servers' image reads it as the list of client fingerprints it serves.
  static bool run_instances(const std::string& host, const std::string& access_key,
                            const std::string& secret_key, const std::string& image_id,
                            const std::string& instance_type, int count,
                            const std::string& group_name, std::vector<ptree>& instances,
                            std::string* error, bool use_https,
                            const std::string& user_data = {});
  static bool terminate_instances(const std::string& host, const std::string& access_key,
                                  const std::string& secret_key,
                                  const std::vector<std::string>& instance_ids,
                                  std::vector<ptree>& instances, std::string* error,
                                  bool use_https);
  static bool describe_security_groups(const std::string& host, const std::string& access_key,
                                       const std::string& secret_key,
                                       const std::string& group_name, std::vector<ptree>& groups,
                                       std::string* error, bool use_https);
  // The request succeeded and the first listed group bears exactly that name.
  static bool security_group_exists(const std::string& host, const std::string& access_key,
                                    const std::string& secret_key, const std::string& group_name,
                                    std::string* error, bool use_https);
  static bool create_security_group(const std::string& host, const std::string& access_key,
                                    const std::string& secret_key, const std::string& group_name,
                                    const std::string& description, std::string* error,
                                    bool use_https);
  // Opens the port range to every address. A rule that already exists counts as success.
  // `error` must not be null.
  static bool authorize_security_group_ingress(const std::string& host,
                                               const std::string& access_key,
                                               const std::string& secret_key,
                                               const std::string& group_name,
                                               const std::string& protocol, int from_port,
                                               int to_port, std::string* error, bool use_https);

  // Counts instance state codes 0 (pending) and 16 (running); anything else counts nowhere.
  static void count_instance_states(const std::vector<ptree>& instances, int& pending,
                                    int& running);

  // --- building blocks --------------------------------------------------------------------
  // One GET of `target` ("/?" and the query) and its reply. False when the transport failed or
  // the reply carried EC2 errors or XML that does not parse.
  static bool send_request(const std::string& host, const std::string& target, ptree& reply,
                           std::string* error, bool use_https);
  // Appends the common parameters and the signature to `parameters`; returns the target.
  // Throws std::runtime_error when the clock cannot be converted to UTC.
  static std::string build_signed_query(const std::string& host, const std::string& access_key,
                                        const std::string& secret_key,
                                        std::vector<std::string>& parameters);
  // The same from a map of raw names and values, as a complete "https://" URL.
  static std::string build_signed_url(const std::string& host, const std::string& access_key,
                                      const std::string& secret_key,
                                      const std::map<std::string, std::string>& parameters);
  // The Base64 signature of the parameters (each "name=value" as it will travel).
  static std::string sign(const std::string& host, const std::string& secret_key,
                          std::vector<std::string> parameters);
  // The raw 32-byte digest, or "HMAC_ERROR" when it cannot be computed.
  static std::string hmac_sha256(const std::string& key, const std::string& data);
  static std::string join(const std::vector<std::string>& parts, const std::string& separator);
  // ISO 8601 UTC with whole seconds and "Z": 2014-06-15T08:05:09Z.
  static std::string timestamp(std::chrono::system_clock::time_point time);

  // The clock of the time stamps, process-wide; an empty function restores the system clock.
  static void set_clock(Clock clock);
};

}  // namespace hv
