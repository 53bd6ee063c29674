// plexadyne-server --listen HOST:PORT --cert FILE --key FILE [--workers N]
//
// Prints "Listening on HOST:PORT" (the bound port) as its first line, then its certificate's
// fingerprint and one log line per event. SIGINT or SIGTERM stops every search and ends it
// with status 0; bad arguments or an unusable certificate or key end it with one error line
// and status 1.

#include "server/search_server.hpp"
#include "utility/io_service.hpp"
#include "utility/logger.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

int usage(const std::string& problem) {
  std::cerr << "plexadyne-server: " << problem << "\n"
            << "usage: plexadyne-server --listen HOST:PORT --cert FILE --key FILE [--workers N]" << std::endl;
  return 1;
}

bool parse_int(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  net::Server_options options;
  bool listen_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--listen") {
      const auto colon = value.rfind(':');
      long port = 0;
      if (colon == std::string::npos || !parse_int(value.substr(colon + 1), 0, 65535, port))
        return usage("--listen needs HOST:PORT, not " + value);
      options.host = value.substr(0, colon);
      options.port = static_cast<std::uint16_t>(port);
      listen_given = true;
    } else if (arg == "--cert") {
      options.certificate_file = value;
    } else if (arg == "--key") {
      options.key_file = value;
    } else if (arg == "--workers") {
      long workers = 0;
      if (!parse_int(value, 0, 1024, workers)) return usage("--workers needs a number from 0 to 1024");
      options.workers = static_cast<int>(workers);
    } else {
      return usage("unknown argument " + arg);
    }
  }
  if (!listen_given || options.certificate_file.empty() || options.key_file.empty())
    return usage("--listen, --cert and --key are required");

  // The signals are taken by this thread alone, in sigwait below; every thread started later
  // inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  hv::Global_io_service_guard io(true);
  // The connections write into `log` on the I/O thread; this thread has a logger of its own, so
  // that no stream buffer is written from two threads.
  hv::Logger log(std::cout, "");
  hv::Logger main_log(std::cout, "");
  try {
    net::Search_server server(options, log);
    std::cout << "Listening on " << server.host() << ":" << server.port() << std::endl;
    main_log << "Certificate SHA-256 fingerprint: " << server.fingerprint() << std::endl;
    server.start();
    int received = 0;
    sigwait(&stop_signals, &received);
    main_log << "Stopping on signal " << received << std::endl;
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "plexadyne-server: " << e.what() << std::endl;
    return 1;
  }
  main_log << "Stopped" << std::endl;
  return 0;
}
