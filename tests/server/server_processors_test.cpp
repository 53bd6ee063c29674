// plexadyne-server sizes its searches by the processors it may use: started confined to some
// of this machine's processors (the affinity mask a child inherits, as under taskset), it says
// how many search threads a search runs and reports no more cores than those processors.

#include "evo/settings/settings.hpp"
#include "net/protocol.hpp"
#include "net/test_connection.hpp"
#include "net/wire_records.hpp"
#include "support/confined_processors.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/archive_io.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>

namespace {

using Kind = plx_test::Connection_event::Kind;
using namespace std::chrono_literals;


TEST(ServerProcessors, AConfinedServerRunsAsManySearchThreadsAsItsProcessorsAndSaysSo) {
  std::unique_ptr<plx_test::Server_process> server;
  int allowed = 0;
  {
    plx_test::Confined_processors confined(2);
    ASSERT_TRUE(confined.ok());
    allowed = confined.count();
    // No --workers: the server's own rule decides.
    server = std::make_unique<plx_test::Server_process>(PLX_SERVER_PATH, std::vector<std::string>{});
  }
  const std::string said = "Search threads per search: " + std::to_string(allowed) + " (" + std::to_string(allowed) +
                           (allowed == 1 ? " processor" : " processors") + " usable here)";
  EXPECT_TRUE(server->wait_for_output(said, 10s)) << server->output();
  EXPECT_TRUE(server->wait_for_output("At most 1 searches", 10s)) << server->output();

  plx_test::Pem_directory files;
  net::Client_tls_context tls(net::Peer_trust{files.write("ca.pem", plx_test::test_pki().ca.certificate), {}});
  auto c = plx_test::Test_connection::create(tls);
  ASSERT_TRUE(c->open(server->port())) << c->log_text();
  c->send_command(net::search_client_hello);
  EXPECT_EQ(c->next()->kind, Kind::done);
  c->receive_command();
  c->next();
  std::ostringstream settings, hosts;
  hv::save_text_archive(settings, evo::Original_settings::create_default(98, 3, false));
  net::save_hosts(hosts, {}, 0, 1);
  const std::string settings_text = settings.str(), hosts_text = hosts.str();
  EXPECT_EQ(c->request(net::command::settings, &settings_text), net::Error_code(false, "Settings received"));
  EXPECT_EQ(c->request(net::command::hosts, &hosts_text), net::Error_code(false, "Search started"));
  // The search's cores are its search threads: as many as the processors, not the machine's.
  int cores = 0;
  EXPECT_TRUE(plx_test::eventually([&] {
    const auto p = c->poll();
    cores = p ? p->cpu_cores : -1;
    return cores > 0;
  }));
  EXPECT_EQ(cores, allowed);
  c->send_command(net::command::close);
  c->next();
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

}  // namespace
