// The server list the user types and the pinned fingerprints beside it: the list parses into
// entries that print back to the same list, the check at entry names each entry it refuses on
// its line, and each fingerprint reads as 32 bytes or not at
// all, its printed form reading back to the same bytes.

#include "fuzz_support.hpp"

#include "net/host_list.hpp"
#include "net/tls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(plx_fuzz::bytes(data, size));
  const net::Host_list hosts = net::parse_host_list(text, 443);
  std::string printed;
  for (const auto& [host, port] : hosts) {
    plx_fuzz::require(!host.empty(), "an entry names a host");
    printed += host + ":" + std::to_string(port) + "\n";
  }
  const net::Host_list again = net::parse_host_list(printed, 443);
  plx_fuzz::require(again == hosts, "a printed server list reads back");
  // The check at entry names each entry it refuses on the line it stands on.
  for (const net::Host_list_problem& problem : net::check_host_list(text)) {
    plx_fuzz::require(!problem.entry.empty() && problem.line_text.find(problem.entry) != std::string::npos,
                      "a refused entry stands on its line");
    plx_fuzz::require(!problem.reason.empty(), "a refusal says why");
  }

  for (const std::string& fingerprint : net::parse_fingerprints(text)) {
    const std::string raw = net::fingerprint_bytes(fingerprint);
    plx_fuzz::require(raw.empty() || raw.size() == 32, "a fingerprint is 32 bytes or none");
    if (!raw.empty())
      plx_fuzz::require(net::fingerprint_bytes(net::fingerprint_text(raw)) == raw, "a printed fingerprint reads back");
  }
  (void)net::pem_fingerprint(text);
  return 0;
}
