/*
 * Supplies the system-backed clock, sleep and server probe as replaceable functions, so that code
 * waiting for a cloud server can run with others in their place.
 */
#include "desktop/cloud/cloud_threads.hpp"

#include "desktop/shell/search_server_trust.hpp"
#include "net/probe.hpp"

WaitForCloudSeams defaultWaitForCloudSeams() {
  WaitForCloudSeams seams;
  seams.clock = [] { return std::chrono::system_clock::now(); };
  seams.sleep = [](std::chrono::milliseconds d) { QThread::msleep(static_cast<unsigned long>(d.count())); };
  // The trust settings are fetched at each probe, not once when the seams are made.
  seams.probe = [](const std::string& host, int port, const std::function<bool()>& stop) {
    return net::probeCloudServer(host, port, searchServerTrust(), {}, stop);
  };
  return seams;
}
