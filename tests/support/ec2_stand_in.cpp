#include "support/ec2_stand_in.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <sstream>

namespace plx_test {

namespace {

// The service hands an instance its user data as it was before the request's base64.
std::string decode_user_data(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t length = static_cast<std::size_t>(n);
  for (std::size_t k = text.size(); k > 0 && text[k - 1] == '=' && length > 0; --k) --length;
  bytes.resize(length);
  return bytes;
}

constexpr const char* xml_namespace = "http://ec2.amazonaws.com/doc/2014-06-15/";
constexpr const char* owner_id = "111122223333";

// --- the verifier's own text handling ---------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Form decoding: "+" is a blank. False on a broken escape.
bool decode(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return true;
}

// RFC 3986: unreserved bytes stay, every other byte as %XX in upper case.
std::string rfc3986(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                            c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + xml_escape(text) + "</" + name + ">";
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string http_reply(int status, const std::string& content_type, const std::string& body) {
  return "HTTP/1.0 " + std::to_string(status) + " " + reason_of(status) +
         "\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string error_document(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response><Errors><Error>" +
         element("Code", code) + element("Message", message) +
         "</Error></Errors><RequestID>ea966190-f9aa-478e-9ede-example</RequestID></Response>";
}

std::string state_name(int code) {
  switch (code) {
    case 0: return "pending";
    case 16: return "running";
    case 32: return "shutting-down";
    case 48: return "terminated";
    case 64: return "stopping";
    case 80: return "stopped";
    default: return "unknown";
  }
}

std::string state_element(const std::string& name, int code) {
  return "<" + name + ">" + element("code", std::to_string(code)) +
         element("name", state_name(code)) + "</" + name + ">";
}

std::string instance_item(const Ec2_instance& i) {
  std::string item = "<item>" + element("instanceId", i.id) + element("imageId", i.image_id) +
                     state_element("instanceState", i.code) +
                     element("instanceType", i.instance_type);
  if (!i.ip_address.empty()) item += element("ipAddress", i.ip_address);
  item += "<groupSet><item>" + element("groupId", "sg-" + i.group_name) +
          element("groupName", i.group_name) + "</item></groupSet></item>";
  return item;
}

std::string response(const std::string& name, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + name + " xmlns=\"" + xml_namespace +
         "\">" + element("requestId", "59dbff89-35bd-4eac-99ed-example") + inner + "</" + name +
         ">";
}

struct Group {
  std::string description;
  std::vector<Ec2_rule> rules;
};

struct Answer {
  int status = 200;
  std::string body;  // an XML document
};

Answer failure(int status, const std::string& code, const std::string& message) {
  return {status, error_document(code, message)};
}

std::time_t parse_timestamp(const std::string& text) {
  std::tm tm{};
  char z = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 7 ||
      z != 'Z') {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return ::timegm(&tm);
}

}  // namespace

std::string ec2_stand_in_signature(const std::string& host, const std::string& secret_key,
                                   std::vector<std::pair<std::string, std::string>> parameters) {
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string to_sign = "GET\n" + host + "\n/\n";
  bool first = true;
  for (const auto& [name, value] : parameters) {
    if (name == "Signature") continue;
    if (!first) to_sign += '&';
    first = false;
    to_sign += rfc3986(name) + "=" + rfc3986(value);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret_key.data(), static_cast<int>(secret_key.size()),
       reinterpret_cast<const unsigned char*>(to_sign.data()), to_sign.size(), digest, &length);
  unsigned char encoded[2 * EVP_MAX_MD_SIZE];
  const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
}

struct Ec2_stand_in::State {
  mutable std::mutex mutex;
  Options options;
  std::map<std::string, std::string> secrets;  // access key -> secret key
  std::map<std::string, std::set<std::string>> subscriptions;
  std::map<std::string, std::string> image_codes;
  std::map<std::string, Group> groups;
  std::vector<Ec2_instance> instances;
  int pending_listings = 0;
  std::chrono::milliseconds start_delay{0};
  bool assign_addresses = true;
  int next_address = 2;
  int next_id = 1;
  int request_limit = 0;
  std::deque<std::chrono::steady_clock::time_point> recent;
  Fault fault = Fault::none;
  Duplicate_form duplicate_form = Duplicate_form::permission_already_authorized;
  struct Refusal {
    std::string action;
    int remaining = 0;  // requests of the action until the refused one
    std::string code;
    std::string message;
    int status = 400;
  };
  std::vector<Refusal> refusals;
  std::function<void(const Ec2_instance&)> running_hook;
  std::function<void(const Ec2_instance&)> terminated_hook;
  std::vector<Ec2_logged_request> log;

  // The watchdog's stop signal.
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;

  using Events = std::vector<std::pair<bool, Ec2_instance>>;  // (running?, instance)

  std::string reply(const std::string& received);
  Answer handle(Ec2_logged_request& entry, const std::string& head, Events& events);
  Answer act(const std::string& access_key, Ec2_logged_request& entry, Events& events);
  void advance(bool listing, Events& events);
};

// Moves instance states on; `listing` counts as one listing seen.
void Ec2_stand_in::State::advance(bool listing, Events& events) {
  const auto now = std::chrono::steady_clock::now();
  for (auto& i : instances) {
    if (i.code == 0) {
      if (listing && i.pending_listings > 0) {
        --i.pending_listings;
        continue;
      }
      if (i.pending_listings > 0 || now < i.running_at) continue;
      i.code = 16;
      if (assign_addresses && i.ip_address.empty()) {
        i.ip_address = "127.0.0." + std::to_string(next_address++);
      }
      events.emplace_back(true, i);
    } else if (i.code == 32 && listing) {
      i.code = 48;
    }
  }
}

Answer Ec2_stand_in::State::handle(Ec2_logged_request& entry, const std::string& head,
                                   Events& events) {
  // Request line and header lines, in the client's order.
  std::vector<std::string> lines;
  std::istringstream in(head);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    lines.push_back(line);
  }
  if (lines.empty()) return failure(400, "InvalidHttpRequest", "Empty request.");
  entry.request_line = lines[0];
  std::vector<std::pair<std::string, std::string>> headers;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const auto colon = lines[k].find(": ");
    if (colon == std::string::npos) return failure(400, "InvalidHttpRequest", "Bad header.");
    headers.emplace_back(lines[k].substr(0, colon), lines[k].substr(colon + 2));
  }
  const auto space1 = entry.request_line.find(' ');
  const auto space2 = entry.request_line.rfind(' ');
  if (space1 == std::string::npos || space2 <= space1 ||
      entry.request_line.substr(0, space1) != "GET" ||
      entry.request_line.substr(space2 + 1) != "HTTP/1.0") {
    return failure(400, "InvalidHttpRequest", "Only GET with HTTP/1.0 is served.");
  }
  if (headers.size() != 3 || headers[0].first != "Host" || headers[1].first != "Accept" ||
      headers[2].first != "Connection") {
    return failure(400, "InvalidHttpRequest", "Expected the headers Host, Accept, Connection.");
  }
  entry.host = headers[0].second;
  const std::string target = entry.request_line.substr(space1 + 1, space2 - space1 - 1);
  const auto question = target.find('?');
  if (target.substr(0, question) != "/") {
    return failure(400, "InvalidHttpRequest", "The path must be \"/\".");
  }
  if (question != std::string::npos) {
    std::istringstream query(target.substr(question + 1));
    for (std::string part; std::getline(query, part, '&');) {
      const auto equals = part.find('=');
      std::string name;
      std::string value;
      if (!decode(part.substr(0, equals), name) ||
          (equals != std::string::npos && !decode(part.substr(equals + 1), value))) {
        return failure(400, "MalformedQueryString", "A parameter holds a broken escape.");
      }
      entry.parameters.emplace_back(name, value);
    }
  }
  std::map<std::string, std::string> p;
  for (const auto& [name, value] : entry.parameters) p.emplace(name, value);
  entry.action = p.count("Action") ? p["Action"] : "";

  if (request_limit > 0) {
    const auto now = std::chrono::steady_clock::now();
    while (!recent.empty() && now - recent.front() >= std::chrono::seconds(1)) recent.pop_front();
    recent.push_back(now);
    if (static_cast<int>(recent.size()) > request_limit) {
      return failure(503, "RequestLimitExceeded", "Request limit exceeded.");
    }
  }
  for (const char* name : {"Action", "Version", "AWSAccessKeyId", "Timestamp", "SignatureMethod",
                           "SignatureVersion", "Signature"}) {
    if (!p.count(name)) {
      return failure(400, "MissingParameter",
                     std::string("The request must contain the parameter ") + name);
    }
  }
  if (p["Version"] != "2014-06-15") {
    return failure(400, "InvalidParameterValue", "Unsupported API version.");
  }
  if (p["SignatureMethod"] != "HmacSHA256" || p["SignatureVersion"] != "2") {
    return failure(400, "InvalidParameterValue", "Unsupported signature method.");
  }
  if (options.check_timestamp) {
    const std::time_t stamp = parse_timestamp(p["Timestamp"]);
    const std::time_t now = std::time(nullptr);
    if (stamp < 0) return failure(400, "InvalidParameterValue", "Invalid Timestamp.");
    if (stamp < now - 15 * 60 || stamp > now + 15 * 60) {
      return failure(400, "RequestExpired", "Request has expired.");
    }
  }
  const auto secret = secrets.find(p["AWSAccessKeyId"]);
  if (secret == secrets.end()) {
    entry.verdict = "unknown key";
    return failure(401, "AuthFailure", "AWS was not able to validate the provided access credentials");
  }
  if (ec2_stand_in_signature(entry.host, secret->second, entry.parameters) != p["Signature"]) {
    entry.verdict = "mismatch";
    return failure(403, "SignatureDoesNotMatch",
                   "The request signature we calculated does not match the signature you "
                   "provided. Check your AWS Secret Access Key and signing method. Consult the "
                   "service documentation for details.");
  }
  entry.verdict = "accepted";
  std::optional<Answer> refused;
  for (auto r = refusals.begin(); r != refusals.end();) {
    if (r->action == entry.action && --r->remaining <= 0) {
      if (!refused) refused = failure(r->status, r->code, r->message);
      r = refusals.erase(r);
    } else {
      ++r;
    }
  }
  if (refused) return *refused;
  return act(secret->first, entry, events);
}

Answer Ec2_stand_in::State::act(const std::string& access_key, Ec2_logged_request& entry,
                                Events& events) {
  // The values of "Prefix.1", "Prefix.2", ... in number order (a missing number ends them).
  const auto numbered = [&entry](const std::string& prefix) {
    std::vector<std::string> values;
    for (int n = 1;; ++n) {
      const std::string name = prefix + std::to_string(n);
      const auto found = std::find_if(entry.parameters.begin(), entry.parameters.end(),
                                      [&name](const auto& kv) { return kv.first == name; });
      if (found == entry.parameters.end()) return values;
      values.push_back(found->second);
    }
  };
  const auto get = [&entry](const std::string& name) -> std::string {
    for (const auto& [n, v] : entry.parameters) {
      if (n == name) return v;
    }
    return "";
  };
  const std::string& action = entry.action;

  if (action == "DescribeInstances") {
    advance(true, events);
    // Filters are ANDed, the values of one filter ORed.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    for (int n = 1;; ++n) {
      const std::string prefix = "Filter." + std::to_string(n) + ".";
      const std::string name = get(prefix + "Name");
      if (name.empty()) break;
      if (name != "image-id" && name != "instance-type" && name != "instance-state-code" &&
          name != "instance-id") {
        return failure(400, "InvalidParameterValue", "The filter '" + name + "' is invalid");
      }
      filters.emplace_back(name, numbered(prefix + "Value."));
    }
    std::map<std::string, std::string> reservations;  // reservation id -> items
    std::vector<std::string> order;
    for (const auto& i : instances) {
      bool keep = true;
      for (const auto& [name, values] : filters) {
        const std::string field = name == "image-id"        ? i.image_id
                                  : name == "instance-type" ? i.instance_type
                                  : name == "instance-id"   ? i.id
                                                            : std::to_string(i.code);
        keep = keep && std::find(values.begin(), values.end(), field) != values.end();
      }
      if (!keep) continue;
      if (!reservations.count(i.reservation_id)) order.push_back(i.reservation_id);
      reservations[i.reservation_id] += instance_item(i);
      if (fault == Fault::comment_in_listing) reservations[i.reservation_id] += "<!-- listed -->";
    }
    std::string inner = "<reservationSet>";
    for (const auto& r : order) {
      inner += "<item>" + element("reservationId", r) + element("ownerId", owner_id) +
               "<groupSet/><instancesSet>" + reservations[r] + "</instancesSet></item>";
    }
    return {200, response("DescribeInstancesResponse", inner + "</reservationSet>")};
  }

  if (action == "RunInstances") {
    const std::string image = get("ImageId");
    const std::string group = get("SecurityGroup.1");
    const int count = std::atoi(get("MaxCount").c_str());
    if (image.empty() || count < 1) {
      return failure(400, "InvalidParameterValue", "ImageId and MaxCount are required.");
    }
    const auto code = image_codes.find(image);
    if (code != image_codes.end() && !subscriptions[access_key].count(code->second)) {
      return failure(401, "OptInRequired",
                     "Subscription to ProductCode " + code->second + " required.");
    }
    if (!group.empty() && !groups.count(group)) {
      return failure(400, "InvalidGroup.NotFound",
                     "The security group '" + group + "' does not exist");
    }
    char reservation[32];
    std::snprintf(reservation, sizeof reservation, "r-%08x", next_id);
    std::string items;
    for (int k = 0; k < count; ++k) {
      Ec2_instance i;
      char id[32];
      std::snprintf(id, sizeof id, "i-%08x", next_id++);
      i.id = id;
      i.image_id = image;
      i.instance_type = get("InstanceType");
      i.group_name = group;
      i.user_data = decode_user_data(get("UserData"));
      i.reservation_id = reservation;
      i.pending_listings = pending_listings;
      i.running_at = std::chrono::steady_clock::now() + start_delay;
      instances.push_back(i);
      items += instance_item(i);
    }
    return {200, response("RunInstancesResponse",
                          element("reservationId", reservation) + element("ownerId", owner_id) +
                              "<instancesSet>" + items + "</instancesSet>")};
  }

  if (action == "TerminateInstances") {
    const auto ids = numbered("InstanceId.");
    for (const auto& id : ids) {
      if (std::none_of(instances.begin(), instances.end(),
                       [&id](const auto& i) { return i.id == id; })) {
        return failure(400, "InvalidInstanceID.NotFound",
                       "The instance ID '" + id + "' does not exist");
      }
    }
    std::string items;
    for (const auto& id : ids) {
      for (auto& i : instances) {
        if (i.id != id) continue;
        const int previous = i.code;
        if (i.code != 48) i.code = 32;
        if (previous == 16) events.emplace_back(false, i);
        items += "<item>" + element("instanceId", id) + state_element("currentState", i.code) +
                 state_element("previousState", previous) + "</item>";
      }
    }
    return {200, response("TerminateInstancesResponse", "<instancesSet>" + items + "</instancesSet>")};
  }

  const auto group_item = [](const std::string& name, const Group& g) {
    std::string item = "<item>" + element("ownerId", owner_id) + element("groupId", "sg-" + name) +
                       element("groupName", name) + element("groupDescription", g.description) +
                       "<ipPermissions>";
    for (const auto& r : g.rules) {
      item += "<item>" + element("ipProtocol", r.protocol) +
              element("fromPort", std::to_string(r.from_port)) +
              element("toPort", std::to_string(r.to_port)) + "<groups/><ipRanges><item>" +
              element("cidrIp", r.cidr) + "</item></ipRanges></item>";
    }
    return item + "</ipPermissions></item>";
  };

  if (action == "DescribeSecurityGroups") {
    const auto names = numbered("GroupName.");
    std::string items;
    if (names.empty()) {
      for (const auto& [name, g] : groups) items += group_item(name, g);
    }
    for (const auto& name : names) {
      const auto g = groups.find(name);
      if (g == groups.end()) {
        return failure(400, "InvalidGroup.NotFound",
                       "The security group '" + name + "' does not exist");
      }
      items += group_item(name, g->second);
    }
    return {200, response("DescribeSecurityGroupsResponse",
                          "<securityGroupInfo>" + items + "</securityGroupInfo>")};
  }

  if (action == "CreateSecurityGroup") {
    const std::string name = get("GroupName");
    if (name.empty()) return failure(400, "MissingParameter", "The request must contain the parameter GroupName");
    if (groups.count(name)) {
      return failure(400, "InvalidGroup.Duplicate", "The security group '" + name + "' already exists");
    }
    groups[name].description = get("GroupDescription");
    return {200, response("CreateSecurityGroupResponse",
                          element("return", "true") + element("groupId", "sg-" + name))};
  }

  if (action == "AuthorizeSecurityGroupIngress") {
    const std::string name = get("GroupName");
    const auto g = groups.find(name);
    if (g == groups.end()) {
      return failure(400, "InvalidGroup.NotFound",
                     "The security group '" + name + "' does not exist");
    }
    Ec2_rule rule{get("IpPermissions.1.IpProtocol"),
                  std::atoi(get("IpPermissions.1.FromPort").c_str()),
                  std::atoi(get("IpPermissions.1.ToPort").c_str()),
                  get("IpPermissions.1.IpRanges.1.CidrIp")};
    if (std::find(g->second.rules.begin(), g->second.rules.end(), rule) != g->second.rules.end()) {
      const std::string ports = std::to_string(rule.from_port);
      const std::string to = std::to_string(rule.to_port);
      if (duplicate_form == Duplicate_form::permission_already_authorized) {
        return failure(400, "InvalidPermission.Duplicate",
                       "The permission '" + rule.protocol + "-" + ports + "-" + to + "-" +
                           rule.cidr + "' has already been authorized on the specified group");
      }
      std::string protocol = rule.protocol;
      std::transform(protocol.begin(), protocol.end(), protocol.begin(), ::toupper);
      return failure(400, "InvalidPermission.Duplicate",
                     "the specified rule \"peer: " + rule.cidr + ", " + protocol +
                         ", from port: " + ports + ", to port: " + to + ", ALLOW\" already exists");
    }
    g->second.rules.push_back(rule);
    return {200, response("AuthorizeSecurityGroupIngressResponse", element("return", "true"))};
  }

  return failure(400, "InvalidAction",
                 "The action " + action + " is not valid for this web service.");
}

std::string Ec2_stand_in::State::reply(const std::string& received) {
  Ec2_logged_request entry;
  entry.verdict = "unchecked";
  Events events;
  Answer answer;
  Fault current;
  std::function<void(const Ec2_instance&)> running;
  std::function<void(const Ec2_instance&)> terminated;
  {
    std::lock_guard lock(mutex);
    advance(false, events);
    answer = handle(entry, received, events);
    entry.status = answer.status;
    current = fault;
    running = running_hook;
    terminated = terminated_hook;
  }
  for (const auto& [is_running, instance] : events) {
    if (is_running && running) running(instance);
    if (!is_running && terminated) terminated(instance);
  }
  std::string bytes;
  switch (current) {
    case Fault::none:
    case Fault::comment_in_listing:
      bytes = http_reply(answer.status, "text/xml;charset=UTF-8", answer.body);
      break;
    case Fault::not_found_xml:
      entry.status = 404;
      bytes = http_reply(404, "text/xml", error_document("NotFound", "No such endpoint."));
      break;
    case Fault::moved:
      entry.status = 301;
      bytes = "HTTP/1.0 301 Moved Permanently\r\nLocation: http://elsewhere.invalid/\r\n\r\n";
      break;
    case Fault::bad_status:
      entry.status = 0;
      bytes = "HTTP/1.0 FOO Nonsense\r\nContent-Type: text/xml\r\n\r\n" + answer.body;
      break;
    case Fault::stray_bytes:
      bytes = http_reply(answer.status, "text/xml", "\x7f\x01garbage " + answer.body + " \x02trail");
      break;
    case Fault::no_document:
      entry.status = 200;
      bytes = http_reply(200, "text/plain", "no document here");
      break;
    case Fault::malformed_xml:
      entry.status = 200;
      bytes = http_reply(200, "text/xml", "<DescribeInstancesResponse><reservationSet></Describe");
      break;
    case Fault::html_503:
      entry.status = 503;
      bytes = http_reply(503, "text/html", "<html><body><h1>Service Unavailable</h1></body></html>");
      break;
    case Fault::close_without_reply:
      entry.status = 0;
      break;
  }
  std::lock_guard lock(mutex);
  log.push_back(std::move(entry));
  return bytes;
}

Ec2_stand_in::Ec2_stand_in(Options options) : state_(std::make_shared<State>()) {
  state_->options = options;
  std::vector<Peer_step> script{Peer_step::read_request()};
  if (options.stall) {
    script.push_back(Peer_step::stall(options.lifetime));
  } else {
    script.push_back(Peer_step::reply(
        [state = state_](const std::string& received) { return state->reply(received); }));
  }
  script.push_back(Peer_step::close());
  peer_ = std::make_unique<Scripted_peer>(std::move(script), options.tls, options.port);
  port_ = peer_->port();
  watchdog_ = std::thread([this, lifetime = options.lifetime] {
    {
      std::unique_lock lock(state_->stop_mutex);
      state_->stop_cv.wait_for(lock, lifetime, [this] { return state_->stopping; });
    }
    peer_.reset();
  });
}

Ec2_stand_in::~Ec2_stand_in() {
  {
    std::lock_guard lock(state_->stop_mutex);
    state_->stopping = true;
  }
  state_->stop_cv.notify_all();
  watchdog_.join();
}

std::string Ec2_stand_in::host() const { return "127.0.0.1:" + std::to_string(port_); }

void Ec2_stand_in::add_account(const std::string& access_key, const std::string& secret_key) {
  std::lock_guard lock(state_->mutex);
  state_->secrets[access_key] = secret_key;
}

void Ec2_stand_in::subscribe(const std::string& access_key, const std::string& product_code) {
  std::lock_guard lock(state_->mutex);
  state_->subscriptions[access_key].insert(product_code);
}

void Ec2_stand_in::require_subscription(const std::string& image_id,
                                        const std::string& product_code) {
  std::lock_guard lock(state_->mutex);
  state_->image_codes[image_id] = product_code;
}

void Ec2_stand_in::add_group(const std::string& name, const std::string& description) {
  std::lock_guard lock(state_->mutex);
  state_->groups[name].description = description;
}

void Ec2_stand_in::add_instance(const Ec2_instance& instance) {
  std::lock_guard lock(state_->mutex);
  state_->instances.push_back(instance);
  if (state_->instances.back().reservation_id.empty()) {
    state_->instances.back().reservation_id = "r-" + instance.id;
  }
}

void Ec2_stand_in::set_ip_address(const std::string& instance_id, const std::string& address) {
  std::lock_guard lock(state_->mutex);
  for (auto& i : state_->instances) {
    if (i.id == instance_id) i.ip_address = address;
  }
}

void Ec2_stand_in::set_slow_start(int pending_listings, std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->pending_listings = pending_listings;
  state_->start_delay = delay;
}

void Ec2_stand_in::set_assign_addresses(bool assign) {
  std::lock_guard lock(state_->mutex);
  state_->assign_addresses = assign;
}

void Ec2_stand_in::set_request_limit(int requests) {
  std::lock_guard lock(state_->mutex);
  state_->request_limit = requests;
}

void Ec2_stand_in::set_fault(Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->fault = fault;
}

void Ec2_stand_in::set_duplicate_form(Duplicate_form form) {
  std::lock_guard lock(state_->mutex);
  state_->duplicate_form = form;
}

void Ec2_stand_in::refuse(const std::string& action, int nth, const std::string& code,
                          const std::string& message, int status) {
  std::lock_guard lock(state_->mutex);
  state_->refusals.push_back({action, nth, code, message, status});
}

void Ec2_stand_in::on_running(std::function<void(const Ec2_instance&)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->running_hook = std::move(hook);
}

void Ec2_stand_in::on_terminated(std::function<void(const Ec2_instance&)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->terminated_hook = std::move(hook);
}

std::vector<Ec2_logged_request> Ec2_stand_in::log() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<Ec2_instance> Ec2_stand_in::instances() const {
  std::lock_guard lock(state_->mutex);
  return state_->instances;
}

std::vector<Ec2_rule> Ec2_stand_in::rules(const std::string& group_name) const {
  std::lock_guard lock(state_->mutex);
  const auto g = state_->groups.find(group_name);
  return g == state_->groups.end() ? std::vector<Ec2_rule>{} : g->second.rules;
}

}  // namespace plx_test
