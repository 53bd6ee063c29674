/*
 * Turns each cloud operation into a list of "name=value" parameters, signs the list, sends it as
 * one GET and picks the interesting subtrees out of the XML reply. Operations go through
 * signed_request, which chains build_signed_query and send_request; they then look under the root
 * element that belongs to their action. Values have to be URL-encoded before signing, because the
 * signature covers the text exactly as it travels. The only shared mutable state is the
 * replaceable clock, guarded by its own mutex.
 */
#include "http/ec2_client.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "http/http_connection.hpp"
#include "http/impl/connection_impl.hpp"
#include "utility/text.hpp"

namespace hv {

namespace {

constexpr const char* api_version = "2014-06-15";

// Guards clock_override, which set_clock may replace while another thread is stamping a request.
std::mutex clock_mutex;
Ec2_client::Clock clock_override;

// The replacement clock runs while the mutex is held, so it must not call set_clock, which would
// lock the same mutex again.
std::chrono::system_clock::time_point now() {
  std::lock_guard lock(clock_mutex);
  return clock_override ? clock_override() : std::chrono::system_clock::now();
}

// Encodes only the value. Names passed here must therefore consist of characters that need no
// encoding, as the dotted names below do.
std::string param(const std::string& name, const std::string& value) {
  return name + "=" + http::url_encode(value);
}

// The sort key of the signature. Whole parameters would sort differently: "InstanceId.1=" comes
// after "InstanceId.10=" because '=' is greater than '0', while the bare name "InstanceId.1" comes
// before "InstanceId.10".
std::string name_of(const std::string& parameter) {
  return parameter.substr(0, parameter.find('='));
}

// Splits "host" or "host:port"; port 0 when none is given.
std::pair<std::string, int> split_host(const std::string& host) {
  // "localhost:8080" gives {"localhost", 8080}. Text whose port part is empty, not a number or out
  // of range, such as "host:70000", comes back whole with port 0.
  const auto colon = host.rfind(':');
  if (colon == std::string::npos || colon + 1 == host.size()) return {host, 0};
  int port = 0;
  const char* first = host.data() + colon + 1;
  const char* last = host.data() + host.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  // The end check rejects digits followed by other text, as in "80x", which from_chars alone would
  // accept as 80.
  if (ec != std::errc{} || end != last || port <= 0 || port > 65535) return {host, 0};
  return {host.substr(0, colon), port};
}

// Appends the subtrees of every child of `node` to `out`.
void append_children(const Ec2_client::ptree& node, std::vector<Ec2_client::ptree>& out) {
  // The subtrees are copied because the reply is a local of the calling operation and is gone when
  // that returns. The children's keys are dropped and their order is kept.
  for (const auto& child : node) out.push_back(child.second);
}

// Signs `parameters`, sends them and reads the reply.
bool signed_request(const std::string& host, const std::string& access_key,
                    const std::string& secret_key, std::vector<std::string> parameters,
                    Ec2_client::ptree& reply, std::string* error, bool use_https) {
  // `parameters` is this function's own copy, so the additions made while signing stay out of the
  // caller's list. A clock that cannot be converted throws here, outside the catch in
  // send_request, and so reaches the operation's caller.
  const std::string target =
      Ec2_client::build_signed_query(host, access_key, secret_key, parameters);
  return Ec2_client::send_request(host, target, reply, error, use_https);
}

// Flattens two levels: instances are grouped by reservation, so reservations holding two instances
// and one instance add three entries. A missing set is an empty listing, not a failure, hence the
// constant result.
bool read_instance_listing(const Ec2_client::ptree& reply,
                           std::vector<Ec2_client::ptree>& instances) {
  if (const auto reservations = reply.get_child_optional("DescribeInstancesResponse.reservationSet")) {
    for (const auto& reservation : *reservations) {
      if (const auto set = reservation.second.get_child_optional("instancesSet")) {
        append_children(*set, instances);
      }
    }
  }
  return true;
}

}  // namespace

void Ec2_client::set_clock(Clock clock) {
  std::lock_guard lock(clock_mutex);
  clock_override = std::move(clock);
}

// The fraction is cut off, not rounded: for a time after 1970, 08:05:09.900 becomes 08:05:09.
std::string Ec2_client::timestamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(time));
  std::tm utc{};
  // The reentrant form writes into the local `utc`, so threads signing at the same time do not
  // share a buffer. It returns null when the year does not fit.
  if (::gmtime_r(&seconds, &utc) == nullptr) {
    throw std::runtime_error("could not convert calendar time to UTC time");
  }
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime returns 0 when the text does not fit into the buffer, whose contents are then
  // unspecified.
  if (length == 0) throw std::runtime_error("could not convert calendar time to UTC time");
  return std::string(text, length) + "Z";
}

std::string Ec2_client::join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// The result is binary and may contain zero bytes, which is why the string is built from a pointer
// and a length. It has to be encoded before it can go into a URL.
std::string Ec2_client::hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
           &length) == nullptr) {
    return "HMAC_ERROR";
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Takes the list by value because it sorts it: the request keeps the caller's parameter order, and
// only the signed text is in name order.
std::string Ec2_client::sign(const std::string& host, const std::string& secret_key,
                             std::vector<std::string> parameters) {
  // Signature version 2 prescribes byte order of the parameter names, which std::string comparison
  // provides. The service sorts the same way, so a different order here would give a signature
  // that does not match.
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const std::string& a, const std::string& b) {
                     return name_of(a) < name_of(b);
                   });
  // Method, host, path and query, one to a line. They must agree with what is sent: a GET of "/?"
  // plus the parameters, with the same host text in the Host line.
  const std::string to_sign = "GET\n" + host + "\n/\n" + join(parameters, "&");
  const std::string digest = hmac_sha256(secret_key, to_sign);
  return base64_encode(digest.data(), digest.size());
}

std::string Ec2_client::build_signed_query(const std::string& host,
                                           const std::string& access_key,
                                           const std::string& secret_key,
                                           std::vector<std::string>& parameters) {
  // These must be in the list before sign runs, since the signature covers them too.
  parameters.push_back(std::string("Version=") + api_version);
  parameters.push_back(param("AWSAccessKeyId", access_key));
  parameters.push_back(param("Timestamp", timestamp(now())));
  parameters.push_back("SignatureMethod=HmacSHA256");
  parameters.push_back("SignatureVersion=2");
  const std::string signature = sign(host, secret_key, parameters);
  // Added after signing, because a signature cannot cover itself. It is encoded since Base64 text
  // may contain '+', '/' and '='.
  parameters.push_back(param("Signature", signature));
  return "/?" + join(parameters, "&");
}

std::string Ec2_client::build_signed_url(const std::string& host, const std::string& access_key,
                                         const std::string& secret_key,
                                         const std::map<std::string, std::string>& parameters) {
  std::vector<std::string> list;
  for (const auto& [name, value] : parameters) {
    // Names are encoded here as well, because they come from the caller and not from literals.
    list.push_back(http::url_encode(name) + "=" + http::url_encode(value));
  }
  return "https://" + host + build_signed_query(host, access_key, secret_key, list);
}

// Blocks until the exchange ends, then judges it by three things: the transport and HTTP status,
// whether the XML parses, and whether it holds an error list. An error status does not stop the
// parsing, since such a reply usually says in its body what went wrong.
bool Ec2_client::send_request(const std::string& host, const std::string& target, ptree& reply,
                              std::string* error, bool use_https) {
  try {
    // Lets a caller reuse a tree without finding items of an earlier reply in it when this request
    // brings none.
    reply.clear();
    const auto [name, port] = split_host(host);
    std::shared_ptr<http::Http_connection> connection;
    if (use_https) {
      // Without a port the overload for the default port is used, which also keeps the port out of
      // the Host line, so that the line equals the signed host.
      connection = port != 0 ? http::Https_connection::create(name, port, target)
                             : http::Https_connection::create(name, target);
    } else {
      connection = port != 0 ? http::Http_connection::create(name, port, target)
                             : http::Http_connection::create(name, target);
    }
    connection->wait();
    const std::string body = connection->get_content();
    const std::string connection_error = connection->get_error();
    const bool transport_failed = connection->failed();
    // Everything needed has been copied out, so the connection and its buffers can go before
    // parsing starts.
    connection.reset();

    // Stray bytes around the document are cut away.
    bool parse_failed = false;
    const auto first = body.find('<');
    const auto last = body.rfind('>');
    // "xx<a/>yy" has its first '<' at 2 and its last '>' at 5, so four characters, "<a/>", are
    // parsed. A body without such a pair leaves the reply empty and is no parse failure; the
    // transport result then decides.
    if (first != std::string::npos && last != std::string::npos && first < last) {
      std::istringstream document(body.substr(first, last - first + 1));
      try {
        // Comments are dropped: they would otherwise become items of the listings.
        boost::property_tree::read_xml(document, reply,
                                       boost::property_tree::xml_parser::trim_whitespace |
                                           boost::property_tree::xml_parser::no_comments);
      } catch (const boost::property_tree::xml_parser_error& e) {
        // A reply that does not parse is no answer, whatever its status.
        parse_failed = true;
        if (error != nullptr) *error += std::string(e.what()) + "\n";
      }
    }

    // Gives the reference below something to bind to when the reply has no error list, so one loop
    // serves both cases and the tree is not copied.
    static const ptree no_errors;
    const auto errors_child = reply.get_child_optional("Response.Errors");
    const ptree& errors = errors_child ? *errors_child : no_errors;
    const bool failed = transport_failed || parse_failed || !errors.empty();
    if (error != nullptr) {
      // Each line reads "Code: Message". authorize_security_group_ingress searches for a code
      // followed by this colon and space, so the two places have to change together.
      for (const auto& entry : errors) {
        *error += entry.second.get<std::string>("Code", "Error") + ": " +
                  entry.second.get<std::string>("Message", connection_error) + "\n";
      }
      // Used only when the reply names no errors of its own, because the EC2 lines say more than a
      // status code does.
      if (errors.empty() && transport_failed) *error += connection_error + "\n";
    }
    return !failed;
  } catch (const std::exception& e) {
    // Failures to create the connection arrive here too, for example when the global I/O service
    // is not running.
    if (error != nullptr) *error = e.what();
    return false;
  }
}

// Asks for an instance listing and throws it away. The request changes nothing at the service, and
// its success shows that the signature was accepted.
bool Ec2_client::verify_keys(const std::string& host, const std::string& access_key,
                             const std::string& secret_key, std::string* error, bool use_https) {
  ptree reply;
  return signed_request(host, access_key, secret_key, {"Action=DescribeInstances"}, reply, error,
                        use_https);
}

bool Ec2_client::describe_instances(const std::string& host, const std::string& access_key,
                                    const std::string& secret_key, std::vector<ptree>& instances,
                                    std::string* error, bool use_https) {
  // Emptied before the request, so a failed call leaves no entries of an earlier listing behind.
  instances.clear();
  ptree reply;
  if (!signed_request(host, access_key, secret_key, {"Action=DescribeInstances"}, reply, error,
                      use_https)) {
    return false;
  }
  return read_instance_listing(reply, instances);
}

// The service does the selecting. Its numbered filters must all match, while the values within one
// filter are alternatives: image and type and (state 0 or state 16), the same codes that
// count_instance_states tallies.
bool Ec2_client::describe_active_instances(const std::string& host,
                                           const std::string& access_key,
                                           const std::string& secret_key,
                                           const std::string& image_id,
                                           const std::string& instance_type,
                                           std::vector<ptree>& instances, std::string* error,
                                           bool use_https) {
  instances.clear();
  ptree reply;
  if (!signed_request(host, access_key, secret_key,
                      {"Action=DescribeInstances", "Filter.1.Name=image-id",
                       param("Filter.1.Value.1", image_id), "Filter.2.Name=instance-type",
                       param("Filter.2.Value.1", instance_type),
                       "Filter.3.Name=instance-state-code", "Filter.3.Value.1=0",
                       "Filter.3.Value.2=16"},
                      reply, error, use_https)) {
    return false;
  }
  return read_instance_listing(reply, instances);
}

// The same number goes into MinCount and MaxCount, so the service starts either all the requested
// instances or none. The shutdown behaviour makes an instance that shuts itself down end for good
// instead of staying behind stopped.
bool Ec2_client::run_instances(const std::string& host, const std::string& access_key,
                               const std::string& secret_key, const std::string& image_id,
                               const std::string& instance_type, int count,
                               const std::string& group_name, std::vector<ptree>& instances,
                               std::string* error, bool use_https,
                               const std::string& user_data) {
  instances.clear();
  ptree reply;
  const std::string count_text = std::to_string(count);
  std::vector<std::string> parameters{"Action=RunInstances", param("ImageId", image_id),
                                      "InstanceInitiatedShutdownBehavior=terminate",
                                      param("InstanceType", instance_type), "MaxCount=" + count_text,
                                      "MinCount=" + count_text, param("SecurityGroup.1", group_name)};
  // Base64 comes first and URL encoding second; the service undoes them in the opposite order.
  if (!user_data.empty())
    parameters.push_back(param("UserData", base64_encode(user_data.data(), user_data.size())));
  if (!signed_request(host, access_key, secret_key, std::move(parameters), reply, error,
                      use_https)) {
    return false;
  }
  if (const auto set = reply.get_child_optional("RunInstancesResponse.instancesSet")) {
    append_children(*set, instances);
  }
  return true;
}

bool Ec2_client::terminate_instances(const std::string& host, const std::string& access_key,
                                     const std::string& secret_key,
                                     const std::vector<std::string>& instance_ids,
                                     std::vector<ptree>& instances, std::string* error,
                                     bool use_https) {
  instances.clear();
  std::vector<std::string> parameters{"Action=TerminateInstances"};
  for (std::size_t i = 0; i < instance_ids.size(); ++i) {
    // The query API numbers list members from 1: the ids {a, b} travel as InstanceId.1=a and
    // InstanceId.2=b.
    parameters.push_back(param("InstanceId." + std::to_string(i + 1), instance_ids[i]));
  }
  ptree reply;
  if (!signed_request(host, access_key, secret_key, std::move(parameters), reply, error,
                      use_https)) {
    return false;
  }
  if (const auto set = reply.get_child_optional("TerminateInstancesResponse.instancesSet")) {
    append_children(*set, instances);
  }
  return true;
}

bool Ec2_client::describe_security_groups(const std::string& host,
                                          const std::string& access_key,
                                          const std::string& secret_key,
                                          const std::string& group_name,
                                          std::vector<ptree>& groups, std::string* error,
                                          bool use_https) {
  groups.clear();
  ptree reply;
  if (!signed_request(host, access_key, secret_key,
                      {"Action=DescribeSecurityGroups", param("GroupName.1", group_name)}, reply,
                      error, use_https)) {
    return false;
  }
  // True with an empty `groups` means that the request succeeded but the reply had no group
  // entries; false means that the request itself failed.
  if (const auto info =
          reply.get_child_optional("DescribeSecurityGroupsResponse.securityGroupInfo")) {
    append_children(*info, groups);
  }
  return true;
}

// False covers both an absent group and a failed request. Only a failed request adds to `error`,
// so a caller that must tell them apart needs the receiver.
bool Ec2_client::security_group_exists(const std::string& host, const std::string& access_key,
                                       const std::string& secret_key,
                                       const std::string& group_name, std::string* error,
                                       bool use_https) {
  ptree reply;
  if (!signed_request(host, access_key, secret_key,
                      {"Action=DescribeSecurityGroups", param("GroupName.1", group_name)}, reply,
                      error, use_https)) {
    return false;
  }
  // The path lookup takes the first child of each name, and a missing element yields the empty
  // default instead of an exception.
  return reply.get<std::string>("DescribeSecurityGroupsResponse.securityGroupInfo.item.groupName",
                                "") == group_name;
}

bool Ec2_client::create_security_group(const std::string& host, const std::string& access_key,
                                       const std::string& secret_key,
                                       const std::string& group_name,
                                       const std::string& description, std::string* error,
                                       bool use_https) {
  ptree reply;
  if (!signed_request(host, access_key, secret_key,
                      {"Action=CreateSecurityGroup", param("GroupName", group_name),
                       param("GroupDescription", description)},
                      reply, error, use_https)) {
    return false;
  }
  // The service has to confirm with the literal "true". A reply without that element counts as
  // failure, yet adds no line to `error`.
  return reply.get<std::string>("CreateSecurityGroupResponse.return", "false") == "true";
}

bool Ec2_client::authorize_security_group_ingress(const std::string& host,
                                                  const std::string& access_key,
                                                  const std::string& secret_key,
                                                  const std::string& group_name,
                                                  const std::string& protocol, int from_port,
                                                  int to_port, std::string* error,
                                                  bool use_https) {
  std::string own_error;
  // The duplicate check below works on the error text, so a null receiver is replaced by a local
  // one.
  if (error == nullptr) error = &own_error;
  ptree reply;
  // Marks where this request's lines begin, since send_request appends to whatever the receiver
  // already holds.
  const std::size_t old_length = error->size();
  if (signed_request(host, access_key, secret_key,
                     {"Action=AuthorizeSecurityGroupIngress", param("GroupName", group_name),
                      param("IpPermissions.1.IpProtocol", protocol),
                      "IpPermissions.1.FromPort=" + std::to_string(from_port),
                      "IpPermissions.1.ToPort=" + std::to_string(to_port),
                      param("IpPermissions.1.IpRanges.1.CidrIp", "0.0.0.0/0")},
                     reply, error, use_https)) {
    return reply.get<std::string>("AuthorizeSecurityGroupIngressResponse.return", "false") ==
           "true";
  }
  // A rule that already exists is open. The service has worded the message in more than one
  // way, all behind this code. Only what this request added counts, so an older line in the
  // receiver cannot turn a failure into success (an exception replaces the whole text).
  const std::string added = error->size() >= old_length ? error->substr(old_length) : *error;
  // The colon and space come from the line format of send_request and make the match cover a
  // complete error code.
  return added.find("InvalidPermission.Duplicate: ") != std::string::npos;
}

// Expects entries as the instance listings deliver them. Both counters start from 0 here, so
// results of several calls do not add up.
void Ec2_client::count_instance_states(const std::vector<ptree>& instances, int& pending,
                                       int& running) {
  pending = 0;
  running = 0;
  for (const auto& instance : instances) {
    const std::string text = instance.get<std::string>("instanceState.code", "");
    int code = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    // The whole text must be a number: "16" counts as running, while "16x", " 16" and a missing
    // code are skipped.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) continue;
    if (code == 0) ++pending;
    if (code == 16) ++running;
  }
}

}  // namespace hv
