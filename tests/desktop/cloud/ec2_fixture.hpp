#pragma once
// A loopback cloud for the interface's cloud tests: the global I/O service, our EC2 stand-in
// over TLS (its certificate from the test CA, the only authority trusted while the test runs),
// the endpoint setting pointing at it, and a shared cloud record with the stand-in's account
// keys and one product.

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "http/http_test_support.hpp"
#include "support/ec2_stand_in.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"

#include <QSettings>
#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plx_test {

inline constexpr const char* cloud_access_key = "AKIDLOOPBACK";
inline constexpr const char* cloud_secret_key = "loopback/secret+key";

// A product of `instances` servers of image "ami-plx", type "c1.xlarge".
inline boost::property_tree::ptree cloud_product(int instances, const char* code = "") {
  boost::property_tree::ptree p;
  p.put("name", "Loopback");
  p.put("product_code", code);
  p.put("purchase_url", "https://example.invalid/subscribe");
  p.put("ami_id", "ami-plx");
  p.put("instance_type", "c1.xlarge");
  p.put("instances", instances);
  p.put("total_cores", instances * 8);
  p.put("core_price", "$0.10 per core-hour");
  return p;
}

inline Ec2_instance cloud_instance(const char* id, int code, const char* address = "",
                                   const char* group = "plexadyne-group") {
  return {id, "ami-plx", "c1.xlarge", code, address, group, ""};
}

class Loopback_cloud {
public:
  explicit Loopback_cloud(int instances = 1) {
    ::setenv("SSL_CERT_FILE", pem_files_.write("ca.pem", test_pki().ca.certificate).c_str(), 1);
    ::setenv("SSL_CERT_DIR", pem_files_.path().c_str(), 1);
    ec2.add_account(cloud_access_key, cloud_secret_key);
    QSettings().setValue(QStringLiteral("ec2EndpointHost"), QString::fromStdString(ec2.host()));
    CloudState::assignKeys(*record, cloud_access_key, cloud_secret_key);
    std::lock_guard<std::recursive_mutex> lock(record->lock);
    record->products = {cloud_product(instances)};
  }

  // The actions the stand-in received, in order.
  std::vector<std::string> actions() const {
    std::vector<std::string> names;
    for (const auto& request : ec2.log()) names.push_back(request.action);
    return names;
  }
  long count(const std::string& action) const {
    const auto names = actions();
    return std::count(names.begin(), names.end(), action);
  }

private:
  // First, so that it goes last.
  std::unique_ptr<hv::Global_io_service_guard> io_service_ =
      std::make_unique<hv::Global_io_service_guard>(true);
  Saved_environment saved_file_{"SSL_CERT_FILE"};
  Saved_environment saved_dir_{"SSL_CERT_DIR"};
  Pem_directory pem_files_;

  static Ec2_stand_in::Options tls_options() {
    Ec2_stand_in::Options options;
    options.tls = &test_pki().server;
    return options;
  }

public:
  Ec2_stand_in ec2{tls_options()};
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<evo::Cloud_settings> record = std::make_shared<evo::Cloud_settings>(store);
};

// The parameter of a logged request, "" when absent.
inline std::string parameter(const Ec2_logged_request& request, const std::string& name) {
  for (const auto& [key, value] : request.parameters)
    if (key == name) return value;
  return {};
}

// The loopback addresses' port 443, one test at a time: ctest runs each test in a process of its
// own and several at once, and two tests that listen on (or probe) 127.0.0.x:443 together would
// meet each other's servers. A test that does takes this lock first, for as long as it uses
// them; it waits for the other to finish.
class Loopback_443_lock {
public:
  Loopback_443_lock()
      : fd_(::open((std::filesystem::temp_directory_path() / "plexadyne-loopback-443.lock").c_str(),
                   O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Loopback_443_lock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }
  Loopback_443_lock(const Loopback_443_lock&) = delete;
  Loopback_443_lock& operator=(const Loopback_443_lock&) = delete;

private:
  int fd_;
};

// Whether a listener could bind address:port now (port 443 needs root).
inline bool can_bind(const std::string& address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  const bool ok = ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 &&
                  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The desktop's trust in the test server certificate at any address: its SHA-256 fingerprint
// pinned ("searchServerFingerprints"), as a user trusts a server of their own.
inline void pin_test_server_fingerprint() {
  std::string hex;
  char digits[3];
  for (unsigned char byte : test_pki().server.sha256) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  QSettings().setValue(QStringLiteral("searchServerFingerprints"), QString::fromStdString(hex));
}

// Our search server as a cloud instance would run it: plexadyne-server on address:443 with the
// test server certificate, serving the clients whose fingerprints the instance's user data
// lists, as the servers' image does. That certificate names 127.0.0.1 only, so the desktop
// trusts it by its pinned fingerprint.
class Loopback_search_server {
public:
  Loopback_search_server(const std::string& address, const std::string& client_fingerprints)
      : server_(PLX_SERVER_PATH,
                {"--listen", address + ":443", "--cert",
                 files_.write("server.pem", test_pki().server.certificate), "--key",
                 files_.write("server.key", test_pki().server.private_key), "--workers", "1",
                 "--client-fingerprints", files_.write("clients.txt", client_fingerprints)},
                true) {
    pin_test_server_fingerprint();
    listening_ = server_.wait_for_output("Listening on", std::chrono::seconds(20));
  }
  // A server of an instance this desktop launched: it serves this desktop's identity.
  explicit Loopback_search_server(const std::string& address)
      : Loopback_search_server(address, desktopClientIdentity().fingerprint + "\n") {}
  bool listening() const { return listening_; }
  Server_process& process() { return server_; }

private:
  Pem_directory files_;
  Server_process server_;
  bool listening_ = false;
};

}  // namespace plx_test
