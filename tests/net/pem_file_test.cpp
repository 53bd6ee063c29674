// The files of the TLS set-up (certificates, keys, authorities, client fingerprints) as a user
// may name them: only a regular file of a sane size is read; a FIFO, a device, a directory or a
// huge file is refused with its reason, at once.

#include "net/client_identity.hpp"
#include "net/tls.hpp"
#include "support/fifo_guard.hpp"
#include "support/socket_file.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <openssl/ui.h>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace pem_file_test {

std::string failure(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

TEST(PemFile, OnlyARegularFileOfASaneSizeIsRead) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const plx_test::Fifo_guard fifo(files.path() + "/fifo.pem");
  ASSERT_TRUE(fifo.made());
  const plx_test::Socket_file socket(files.path() + "/socket.pem");
  ASSERT_TRUE(socket.made());
  const std::string good = files.write("server.pem", pki.server.certificate);
  const std::string large = files.write("large.pem", pki.server.certificate + std::string(net::pem_file_max_bytes, '\n'));
  const std::string just = files.write("just.pem", std::string(net::pem_file_max_bytes, '\n'));
  struct Case {
    std::string path;
    std::string message;  // "" when it is read
  };
  const Case cases[] = {
      {fifo.path(), "The certificate file " + fifo.path() + " is not a regular file (a FIFO)"},
      {"/dev/zero", "The certificate file /dev/zero is not a regular file (a character device)"},
      {files.path(), "The certificate file " + files.path() + " is not a regular file (a directory)"},
      // Refused by open(2) itself (ENXIO), and still named by what it is.
      {socket.path(), "The certificate file " + socket.path() + " is not a regular file (a socket)"},
      {large, "The certificate file " + large + " is larger than 1 MiB"},
      {files.path() + "/missing.pem", "Cannot read the certificate file " + files.path() + "/missing.pem: No such file or directory"},
      {good, ""},
      {just, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(failure([&] { text = net::read_text_file(c.path, "certificate file"); }), c.message) << c.path;
    if (c.message.empty()) {
      EXPECT_EQ(text.size(), c.path == good ? pki.server.certificate.size() : net::pem_file_max_bytes);
    }
  }
  EXPECT_FALSE(fifo.had_to_unblock()) << "the FIFO was waited on";
}

// Every reader of those files goes through that read: the user's certificate and key, the
// program's own identity, the server's files and a client's authorities.
TEST(PemFile, EveryReaderRefusesWhatIsNoRegularFile) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const plx_test::Fifo_guard fifo(files.path() + "/fifo");
  ASSERT_TRUE(fifo.made());
  const std::string certificate = files.write("client.crt", pki.client.certificate);
  const std::string key = files.write("client.key", pki.client.private_key);
  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  const std::string fifo_said = " " + fifo.path() + " is not a regular file (a FIFO)";

  EXPECT_EQ(failure([&] { net::read_client_identity(certificate, fifo.path()); }), "The key file" + fifo_said);
  EXPECT_EQ(failure([&] { net::read_client_identity("/dev/zero", key); }),
            "The certificate file /dev/zero is not a regular file (a character device)");
  EXPECT_EQ(net::read_client_identity(certificate, key).fingerprint, net::fingerprint_text(pki.client.sha256));

  const std::string server_key = files.write("server.key", pki.server.private_key);
  const std::string server_pem = files.write("server.pem", pki.server.certificate);
  EXPECT_EQ(failure([&] { net::make_server_context(fifo.path(), server_key, net::Client_policy{{}, {}, true}); }),
            "The certificate file" + fifo_said);
  EXPECT_EQ(failure([&] { net::make_server_context(server_pem, fifo.path(), net::Client_policy{{}, {}, true}); }),
            "The key file" + fifo_said);
  EXPECT_EQ(failure([&] { net::make_server_context(server_pem, server_key, net::Client_policy{fifo.path(), {}, false}); }),
            "The client CA file" + fifo_said);
  EXPECT_EQ(failure([&] { net::read_fingerprint_file(fifo.path()); }), "The client fingerprints file" + fifo_said);
  EXPECT_NE(net::make_server_context(server_pem, server_key, net::Client_policy{files.write("ca.pem", pki.ca.certificate), {}, false}),
            nullptr);

  net::Peer_trust trust;
  trust.ca_file = fifo.path();
  EXPECT_EQ(failure([&] { net::Client_tls_context context(trust); }), "The CA file" + fifo_said);
  trust.ca_file.clear();
  trust.identity_file = certificate;
  trust.identity_key_file = "/dev/zero";
  EXPECT_EQ(failure([&] { net::Client_tls_context context(trust); }),
            "The key file /dev/zero is not a regular file (a character device)");

  // The program's own identity, found to be a FIFO, is made anew in its place.
  const std::string folder = files.path() + "/config";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  {
    const plx_test::Fifo_guard own(folder + "/" + net::client_identity_file_name);
    ASSERT_TRUE(own.made());
    const net::Client_identity made = net::load_or_create_client_identity(folder);
    EXPECT_FALSE(made.fingerprint.empty());
    EXPECT_FALSE(own.had_to_unblock());
    struct stat status {};
    ASSERT_EQ(::stat(made.file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
  }
  EXPECT_FALSE(fifo.had_to_unblock()) << "the FIFO was waited on";
}

// Stands in for the terminal the library asks on when no passphrase callback is given: it
// records each question and answers none.
class Recorded_prompts {
 public:
  Recorded_prompts() : before_(UI_get_default_method()), method_(UI_create_method("recorded prompts")) {
    UI_method_set_reader(method_, [](UI*, UI_STRING*) {
      ++asked;
      return 0;
    });
    UI_set_default_method(method_);
    asked = 0;
  }
  ~Recorded_prompts() {
    UI_set_default_method(before_);
    UI_destroy_method(method_);
  }
  Recorded_prompts(const Recorded_prompts&) = delete;
  Recorded_prompts& operator=(const Recorded_prompts&) = delete;

  static inline int asked = 0;

 private:
  const UI_METHOD* before_;
  UI_METHOD* method_;
};

// A key behind a passphrase, or a block that says it is encrypted, is refused by every reader on
// either side without a question on the terminal (where a server or a window would wait for
// ever); the server says why it refuses the key.
TEST(PemFile, NoReaderAsksForAPassphrase) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const auto& [certificate, key, encrypted, traditional, odd] = plx_test::Passphrase_files(files);
  for (const std::string& path : {encrypted, traditional}) ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const net::Client_policy any{{}, {}, true};
  const Recorded_prompts prompts;

  for (const std::string& path : {encrypted, traditional}) {
    EXPECT_EQ(failure([&] { net::make_server_context(certificate, path, any); }),
              "The key file " + path +
                  " is encrypted with a passphrase: give the key unencrypted, readable only by the server's user");
    EXPECT_EQ(failure([&] { net::read_client_identity(certificate, path); }),
              "The key file " + path + " holds no private key that can be read (a PEM key without a passphrase)");
    net::Peer_trust trust;
    trust.identity_file = certificate;
    trust.identity_key_file = path;
    EXPECT_NE(failure([&] { net::Client_tls_context context(trust); }), "") << path;
  }
  EXPECT_NE(failure([&] { net::make_server_context(odd, key, any); }), "");
  EXPECT_NE(failure([&] { net::make_server_context(certificate, key, net::Client_policy{odd, {}, false}); }), "");
  EXPECT_TRUE(net::certificate_warnings(odd).empty());
  EXPECT_EQ(net::pem_fingerprint(plx_test::marked_encrypted(pki.server.certificate)), "");
  EXPECT_NE(failure([&] { net::read_client_identity(odd, key); }), "");
  net::Peer_trust trust;
  trust.ca_file = odd;
  EXPECT_NE(failure([&] { net::Client_tls_context context(trust); }), "");
  // The program's own identity, found behind a passphrase, is made anew in its place.
  const std::string folder = files.path() + "/config";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  files.write("config/" + std::string(net::client_identity_file_name),
              plx_test::encrypted_key(pki.client.private_key) + pki.client.certificate);
  EXPECT_NE(net::load_or_create_client_identity(folder).fingerprint, net::fingerprint_text(pki.client.sha256));

  EXPECT_EQ(Recorded_prompts::asked, 0);
  // The stand-in does stand in for the terminal: the library's own read asks it.
  EXPECT_EQ(failure([&] {
              boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
              context.use_private_key_file(encrypted, boost::asio::ssl::context::pem);
            }).empty(),
            false);
  EXPECT_GT(Recorded_prompts::asked, 0);
}

}  // namespace pem_file_test
