#pragma once
// The thread object of one island: the island's generator and the flags through which the
// session stops its thread. Its run loop checks the stop flag once before every generation,
// so a stop takes effect when the current generation ends.
//
// A generation that throws ends only its own thread: the loop keeps the message, reports it
// and clears `running`, and the island keeps the state it had. An exception leaving a thread
// would end the whole program and lose the user's unsaved project.

#include "utility/log.hpp"
#include "utility/random.hpp"
#include "utility/system_info.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace evo {

class Search_settings;

template <class System>
class Evolve_thread {
 public:
  // The state srand48(seed) gives: (seed << 16) | 0x330E.
  explicit Evolve_thread(std::int32_t seed) : rng(static_cast<std::uint32_t>(seed)) {}
  Evolve_thread(const Evolve_thread&) = delete;
  Evolve_thread& operator=(const Evolve_thread&) = delete;

  // The island's generator; the run loop hands it to every generation by reference.
  hv::Random_state rng;
  // Guarded by `mutex`: a request to leave the loop, and whether the loop may still run.
  bool stop = false;
  bool running = false;
  // The system thread that runs this object; empty until the session starts one.
  std::shared_ptr<std::thread> thread;
  mutable std::mutex mutex;

  // The body of the system thread: generations of `island` until `stop` is seen.
  void run(System& island, const Search_settings& settings);

  // The message of the exception that ended the loop; empty when none did.
  std::string failure_message() const {
    std::lock_guard<std::mutex> hold(mutex);
    return failure;
  }

 private:
  void report_failure(const std::string& message);

  // Guarded by `mutex`.
  std::string failure;
};

template <class System>
void Evolve_thread<System>::run(System& island, const Search_settings& settings) {
  hv::lower_thread_priority();  // a failure is logged there; the search runs all the same
  try {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        if (stop) break;
      }
      island.step(rng, settings);
      std::this_thread::yield();
    }
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("unknown exception in a search thread");
  }
  std::lock_guard<std::mutex> hold(mutex);
  running = false;
}

template <class System>
void Evolve_thread<System>::report_failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  HV_DLOG(hv::log_component::EVO, hv::log_level::ERROR, "%s", message.c_str());
  std::lock_guard<std::mutex> hold(mutex);
  failure = message;
}

}  // namespace evo
