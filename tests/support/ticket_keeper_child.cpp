// plx_ticket_keeper_child FOLDER FIRST_PORT KEYS KEEPS [stop-in-write]: one run of the program
// keeping the session tickets its servers give, through the program's own ticket store of
// FOLDER: the k-th of KEEPS tickets for 127.0.0.1:(FIRST_PORT + k % KEYS), shown no
// certificate, its session "s<FIRST_PORT>-<k>". It prints "ready" once its store has read the
// file, waits until its standard input ends (so that a test lets several go at one moment),
// keeps them and prints "kept". With stop-in-write, its first write of the file stops once the
// temporary file is written, before the rename: it prints "writing" and waits there to be
// killed.

#include "net/ticket_store.hpp"
#include "utility/temp_file.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int stop_in_write(int) {
  static const char said[] = "writing\n";
  (void)::write(STDOUT_FILENO, said, sizeof said - 1);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6 || (argc == 6 && std::string(argv[5]) != "stop-in-write")) {
    std::fprintf(stderr, "usage: %s FOLDER FIRST_PORT KEYS KEEPS [stop-in-write]\n", argv[0]);
    return 2;
  }
  const int first_port = std::atoi(argv[2]);
  const int keys = std::atoi(argv[3]);
  const int keeps = std::atoi(argv[4]);
  if (argc == 6) hv::set_fsync_function(&stop_in_write);
  net::Ticket_store store(argv[1]);
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  for (int k = 0; k < keeps; ++k)
    store.keep({"127.0.0.1", first_port + k % keys, ""}, "s" + std::to_string(first_port) + "-" + std::to_string(k));
  std::printf("kept\n");
  std::fflush(stdout);
  return 0;
}
