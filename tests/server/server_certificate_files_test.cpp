// plexadyne-server started with a certificate, key, client authority or client fingerprints
// file that is no regular file of a sane size: it says which file and why, and ends with status
// 1 at once instead of waiting on a FIFO or reading a device until memory runs out.

#include "support/fifo_guard.hpp"
#include "support/server_process.hpp"
#include "support/socket_file.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace server_certificate_files_test {

using namespace std::chrono_literals;

// Each case puts one odd file into a command line that is otherwise good, so the refusal can only
// be about that file. The last server gets good files throughout, which shows that the shared
// arguments are not what stopped the others.
TEST(SearchServerStart, AFileThatIsNoRegularFileOfASaneSizeIsRefusedWithItsReason) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const plx_test::Fifo_guard fifo(files.path() + "/fifo.pem");
  // Without the FIFO its path would merely be missing, and the cases would fail for another reason
  // than the one tested.
  ASSERT_TRUE(fifo.made());
  // A socket cannot even be opened: what stands there is said all the same.
  const plx_test::Socket_file socket(files.path() + "/socket.pem");
  ASSERT_TRUE(socket.made());
  const std::string key = files.write("server.key", pki.server.private_key);
  const std::string cert = files.write("server.pem", pki.server.certificate);
  // A good certificate followed by 2 << 20 = 2097152 newlines: a regular file with valid content,
  // so only its size, past the 1 MiB limit, can be the reason.
  const std::string large = files.write("large.pem", pki.server.certificate + std::string(std::size_t{2} << 20, '\n'));
  const std::string ca = files.write("ca.pem", pki.ca.certificate);
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const std::vector<std::string> start = {"--listen", "127.0.0.1:0", "--workers", "1"};
  // The leading space joins it to each option's own words: "The key file" + " <path> is not a
  // regular file (a FIFO)".
  const std::string fifo_said = " " + fifo.path() + " is not a regular file (a FIFO)";
  const std::string socket_said = " " + socket.path() + " is not a regular file (a socket)";
  // The FIFO and the socket go through all four options that name a file; the device, the
  // directory and the large file go through --cert alone.
  const std::vector<Case> cases = {
      {{"--cert", fifo.path(), "--key", key, "--allow-any-client"}, "The certificate file" + fifo_said},
      {{"--cert", cert, "--key", fifo.path(), "--allow-any-client"}, "The key file" + fifo_said},
      {{"--cert", "/dev/zero", "--key", key, "--allow-any-client"},
       "The certificate file /dev/zero is not a regular file (a character device)"},
      {{"--cert", files.path(), "--key", key, "--allow-any-client"},
       "The certificate file " + files.path() + " is not a regular file (a directory)"},
      {{"--cert", large, "--key", key, "--allow-any-client"}, "The certificate file " + large + " is larger than 1 MiB"},
      {{"--cert", cert, "--key", key, "--client-ca", fifo.path()}, "The client CA file" + fifo_said},
      {{"--cert", cert, "--key", key, "--client-fingerprints", fifo.path()}, "The client fingerprints file" + fifo_said},
      {{"--cert", socket.path(), "--key", key, "--allow-any-client"}, "The certificate file" + socket_said},
      {{"--cert", cert, "--key", socket.path(), "--allow-any-client"}, "The key file" + socket_said},
      {{"--cert", cert, "--key", key, "--client-ca", socket.path()}, "The client CA file" + socket_said},
      {{"--cert", cert, "--key", key, "--client-fingerprints", socket.path()},
       "The client fingerprints file" + socket_said},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that no option of an earlier case is carried into the next.
    std::vector<std::string> arguments = start;
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    plx_test::Server_process server(PLX_SERVER_PATH, arguments, true);
    // A server stuck on the FIFO or still reading /dev/zero would not have ended with status 1 in
    // this time.
    EXPECT_EQ(server.wait_exit(60s), 1) << c.said;
    const std::string output = server.output();
    EXPECT_NE(output.find("plexadyne-server: " + c.said), std::string::npos) << output;
    EXPECT_EQ(output.find("Listening on"), std::string::npos) << output;
  }
  // The good files: it starts.
  std::vector<std::string> arguments = start;
  for (const std::string& a : {std::string("--cert"), cert, std::string("--key"), key, std::string("--client-ca"), ca})
    arguments.push_back(a);
  plx_test::Server_process good(PLX_SERVER_PATH, arguments, true);
  EXPECT_TRUE(good.wait_for_output("Listening on", 60s)) << good.output();
  // One look at the end covers the four cases that were given the FIFO, since the same guard stood
  // through the whole loop.
  EXPECT_FALSE(fifo.had_to_unblock()) << "the server waited on the FIFO";
}

}  // namespace server_certificate_files_test
