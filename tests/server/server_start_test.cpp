// plexadyne-server's start as a supervisor meets it: a key behind a passphrase is refused at
// once, whatever its standard input is, and no file of the TLS set-up makes it ask for one; a
// signal ends it while it is still starting; a file of another kind is named by what it holds;
// option values out of their range or that contradict each other are refused with their reason.

#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <sys/syscall.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace server_start_test {

using namespace std::chrono_literals;
using plx_test::Server_process;

TEST(SearchServerStart, AKeyBehindAPassphraseIsRefusedAtOnceAndNoFileMakesItAskForOne) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const auto& [cert, key, encrypted, traditional, odd_certificate] = plx_test::Passphrase_files(files);
  const std::string odd_authority = files.write("odd-ca.pem", plx_test::marked_encrypted(pki.ca.certificate));
  const auto refused = [](const std::string& file) {
    return "plexadyne-server: The key file " + file +
           " is encrypted with a passphrase: give the key unencrypted, readable only by the server's user";
  };
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"PKCS #8 key", {"--cert", cert, "--key", encrypted, "--allow-any-client"}, refused(encrypted)},
      {"key with a Proc-Type header", {"--cert", cert, "--key", traditional, "--allow-any-client"}, refused(traditional)},
      {"certificate block marked encrypted",
       {"--cert", odd_certificate, "--key", key, "--allow-any-client"},
       "plexadyne-server: Cannot use the certificate file " + odd_certificate},
      {"authority block marked encrypted",
       {"--cert", cert, "--key", key, "--client-ca", odd_authority},
       "plexadyne-server: Cannot use the client CA file " + odd_authority},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--listen", "127.0.0.1:0", "--workers", "1"};
    arguments.insert(arguments.end(), c.files.begin(), c.files.end());
    // Standard input a pipe that stays open (a supervisor's, a pipeline's) and no terminal: a
    // prompt would wait there for ever.
    Server_process server(PLX_SERVER_PATH, arguments, Server_process::Start_hold{.input_open = true});
    EXPECT_EQ(server.wait_exit(20s), 1) << c.what;
    const std::string output = server.output();
    EXPECT_NE(output.find(c.said), std::string::npos) << c.what << "\n" << output;
    EXPECT_EQ(output.find("pass phrase"), std::string::npos) << c.what << "\n" << output;
    EXPECT_EQ(output.find("Listening on"), std::string::npos) << c.what << "\n" << output;
  }
}

// The arguments of a server that serves any client, with the test PKI's certificate and key
// written in `files`.
std::vector<std::string> any_client_start(const plx_test::Pem_directory& files) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  return {"--listen", "127.0.0.1:0", "--workers", "1", "--allow-any-client",
          "--cert", files.write("server.pem", pki.server.certificate),
          "--key", files.write("server.key", pki.server.private_key)};
}

// `identity`'s key and certificate as a PKCS #12 file (DER), without a passphrase.
std::string pkcs12_of(const plx_test::Pem_identity& identity) {
  BIO* certificate = BIO_new_mem_buf(identity.certificate.data(), static_cast<int>(identity.certificate.size()));
  BIO* key = BIO_new_mem_buf(identity.private_key.data(), static_cast<int>(identity.private_key.size()));
  X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  PKCS12* bundle = PKCS12_create(nullptr, "server", pkey, x509, nullptr, 0, 0, 0, 0, 0);
  std::string der;
  if (bundle != nullptr) {
    unsigned char* bytes = nullptr;
    const int size = i2d_PKCS12(bundle, &bytes);
    if (size > 0) der.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    OPENSSL_free(bytes);
  }
  PKCS12_free(bundle);
  EVP_PKEY_free(pkey);
  X509_free(x509);
  BIO_free(certificate);
  BIO_free(key);
  return der;
}

// A key, or anything but certificates, given where the server's certificate or the clients'
// authorities belong is named by what the file holds, where the library said only "PEM lib" or
// "Invalid argument"; and anything but a key given as the key, where it said "unsupported".
TEST(SearchServerStart, AFileOfAnotherKindIsNamedByWhatItHolds) {
  plx_test::Pem_directory files;
  const auto& [cert, key, encrypted, traditional, odd_certificate] = plx_test::Passphrase_files(files);
  const std::string text = files.write("notes.txt", "not a certificate\n");
  const std::string empty = files.write("empty.pem", "");
  const std::string bundle = files.write("server.p12", pkcs12_of(plx_test::test_pki().server));
  ASSERT_GT(plx_test::read_file(bundle).size(), 100u);
  const auto as_key = [](const std::string& file, const std::string& held) {
    return "plexadyne-server: The key file " + file + " holds " + held +
           ", not a private key: give the server's PEM private key as --key and its certificate chain as --cert";
  };
  const auto as_cert = [](const std::string& file, const std::string& held) {
    return "plexadyne-server: The certificate file " + file + " holds " + held +
           ", not a certificate: give the server's PEM certificate chain as --cert and its key as --key";
  };
  const auto as_authority = [](const std::string& file, const std::string& held) {
    return "plexadyne-server: The client CA file " + file + " holds " + held +
           ", not a certificate: give the PEM certificates of the authorities that sign the clients' certificates";
  };
  struct Case {
    std::vector<std::string> files;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--cert", encrypted, "--key", key, "--allow-any-client"}, as_cert(encrypted, "an encrypted private key")},
      {{"--cert", traditional, "--key", key, "--allow-any-client"}, as_cert(traditional, "an encrypted private key")},
      {{"--cert", key, "--key", key, "--allow-any-client"}, as_cert(key, "a private key")},
      {{"--cert", text, "--key", key, "--allow-any-client"}, as_cert(text, "no PEM block")},
      {{"--cert", cert, "--key", key, "--client-ca", encrypted}, as_authority(encrypted, "an encrypted private key")},
      {{"--cert", cert, "--key", key, "--client-ca", traditional},
       as_authority(traditional, "an encrypted private key")},
      {{"--cert", cert, "--key", key, "--client-ca", key}, as_authority(key, "a private key")},
      {{"--cert", empty, "--key", key, "--allow-any-client"}, as_cert(empty, "nothing (it is empty)")},
      {{"--cert", bundle, "--key", key, "--allow-any-client"}, as_cert(bundle, "a PKCS #12 file")},
      {{"--cert", cert, "--key", cert, "--allow-any-client"}, as_key(cert, "a certificate")},
      {{"--cert", cert, "--key", empty, "--allow-any-client"}, as_key(empty, "nothing (it is empty)")},
      {{"--cert", cert, "--key", bundle, "--allow-any-client"}, as_key(bundle, "a PKCS #12 file")},
      {{"--cert", cert, "--key", text, "--allow-any-client"}, as_key(text, "no PEM block")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--listen", "127.0.0.1:0", "--workers", "1"};
    arguments.insert(arguments.end(), c.files.begin(), c.files.end());
    Server_process server(PLX_SERVER_PATH, arguments, true);
    EXPECT_EQ(server.wait_exit(20s), 1) << c.said;
    const std::string output = server.output();
    EXPECT_NE(output.find(c.said + "\n"), std::string::npos) << c.said << "\n" << output;
    EXPECT_EQ(output.find("Listening on"), std::string::npos) << output;
  }
}

// A timing option is taken only within a range a working server can have, and refused with
// that range: a stall time of a millisecond closes every client's handshake, one of a day leaves
// every staller its place.
TEST(SearchServerStart, ATimingOutsideItsRangeIsRefusedWithTheRange) {
  plx_test::Pem_directory files;
  const std::vector<std::string> start = any_client_start(files);
  struct Timing {
    const char* option;
    const char* low;
    const char* high;
    std::vector<const char*> refused;
  };
  const std::vector<Timing> timings = {
      {"--handshake-timeout", "0.5", "300", {"0.4", "301", "86400"}},
      {"--crowded-handshake-timeout", "0.5", "300", {"0.001", "301"}},
      {"--stall-timeout", "0.05", "10", {"0.001", "86400", "0.049", "10.5", "0", "-1", "nan", "inf", "1s"}},
      {"--frame-timeout", "1", "3600", {"0.5", "3601"}},
      {"--idle-timeout", "1", "3600", {"0.5", "86400"}},
      {"--crowded-idle-timeout", "1", "3600", {"0.001", "3601"}},
      {"--silence-timeout", "1", "3600", {"0.9", "86400"}},
  };
  for (const Timing& t : timings) {
    for (const char* value : t.refused) {
      std::vector<std::string> arguments = start;
      arguments.insert(arguments.end(), {t.option, value});
      Server_process server(PLX_SERVER_PATH, arguments, true);
      const std::string said = std::string("plexadyne-server: ") + t.option + " needs seconds from " + t.low + " to " +
                               t.high + ", not " + value + "\n";
      EXPECT_EQ(server.wait_exit(20s), 1) << said;
      EXPECT_NE(server.output().find(said), std::string::npos) << said << server.output();
    }
  }
  // Each at the ends of its range, it starts.
  for (const bool high : {false, true}) {
    std::vector<std::string> arguments = start;
    for (const Timing& t : timings) arguments.insert(arguments.end(), {t.option, high ? t.high : t.low});
    Server_process server(PLX_SERVER_PATH, arguments, true);
    EXPECT_TRUE(server.wait_for_output("Listening on", 20s)) << server.output();
    EXPECT_EQ(server.stop(SIGTERM), 0);
  }
}

// The calls the main thread of process `pid` is in, as /proc tells it: the system call's
// number and its first argument.
std::string current_call(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, first;
  file >> number >> first;
  return number + " " + first;
}

// Its output full and unread, the server waits in its first write, before it has started: a
// signal then ends it at once, in the usual way.
TEST(SearchServerStart, ASignalEndsAServerThatIsStillStarting) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string cert = files.write("server.pem", pki.server.certificate);
  const std::string key = files.write("server.key", pki.server.private_key);
  const std::string writing_output = std::to_string(SYS_write) + " 0x1";
  for (const int signal : {SIGTERM, SIGINT}) {
    Server_process server(PLX_SERVER_PATH,
                          {"--listen", "127.0.0.1:0", "--workers", "1", "--cert", cert, "--key", key,
                           "--allow-any-client"},
                          Server_process::Start_hold{.output_full = true});
    ASSERT_TRUE(plx_test::eventually([&] { return current_call(server.pid()) == writing_output; }, 20s))
        << "signal " << signal << ": the server is in " << current_call(server.pid());
    ::kill(server.pid(), signal);
    EXPECT_EQ(server.wait_exit(20s), 0) << "signal " << signal;
    server.release_output();
  }
}

TEST(SearchServerStart, AStrangersShareLargerThanTheServedShareIsRefused) {
  plx_test::Pem_directory files;
  const std::vector<std::string> start = any_client_start(files);
  struct Case {
    std::vector<std::string> shares;
    std::string said;  // "" when it starts
  };
  const std::vector<Case> cases = {
      {{"--max-startups-per-source", "100"},
       "--max-startups-per-source 100 is more than --max-startups-per-served-source 64"},
      {{"--max-startups-per-served-source", "3"},
       "--max-startups-per-source 4 is more than --max-startups-per-served-source 3"},
      {{"--max-startups-per-served-source", "200", "--max-startups-per-source", "300"},
       "--max-startups-per-source 300 is more than --max-startups-per-served-source 200"},
      {{"--max-startups-per-source", "100", "--max-startups-per-served-source", "100"}, ""},
      {{"--max-startups-per-served-source", "4"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = start;
    arguments.insert(arguments.end(), c.shares.begin(), c.shares.end());
    Server_process server(PLX_SERVER_PATH, arguments, true);
    std::ostringstream what;
    for (const std::string& a : c.shares) what << a << " ";
    if (c.said.empty()) {
      EXPECT_TRUE(server.wait_for_output("Listening on", 20s)) << what.str() << "\n" << server.output();
      EXPECT_EQ(server.stop(SIGTERM), 0) << what.str();
      continue;
    }
    EXPECT_EQ(server.wait_exit(20s), 1) << what.str();
    const std::string output = server.output();
    EXPECT_NE(output.find("plexadyne-server: " + c.said), std::string::npos) << what.str() << "\n" << output;
    EXPECT_NE(output.find("usage: plexadyne-server"), std::string::npos) << what.str() << "\n" << output;
  }
}

}  // namespace server_start_test
