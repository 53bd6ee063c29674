// plx_search_client_child PORT CA_FILE [IDENTITY_FILE [TICKET_FOLDER]]: one search on our server
// at 127.0.0.1:PORT through the program's own search client, with short deadlines and pauses,
// presenting the identity (a PEM file of key and certificate) when given and keeping its
// session tickets in the folder when given, its log on standard output, until it is killed. A
// test stops it (SIGSTOP) to play a client that went silent without closing its connection,
// and lets it go on (SIGCONT) to play that client coming back; started again with the same
// folder, it plays the program started again.

#include "evo/settings/settings.hpp"
#include "net/client.hpp"
#include "utility/io_service.hpp"
#include "utility/system_info.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::cerr << "usage: plx_search_client_child PORT CA_FILE [IDENTITY_FILE [TICKET_FOLDER]]\n";
    return 2;
  }
  using namespace std::chrono_literals;
  hv::Global_io_service_guard io(true);
  hv::set_worker_thread_override(1);
  net::Peer_trust trust{argv[2], {}};
  if (argc > 3) trust.identity_file = argv[3];
  if (argc > 4) trust.ticket_folder = argv[4];
  net::Client client(std::cout, trust);
  auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  client.set_original_settings(settings);
  client.timings.retry = 200ms;
  client.timings.retry_limit = 1000ms;
  client.timings.handshake = client.timings.reply = client.timings.progress = 3000ms;
  client.timings.stop_grace = 500ms;
  client.start({{"127.0.0.1", std::atoi(argv[1])}}, 1, false, 0, 1);
  for (;;) ::pause();
}
