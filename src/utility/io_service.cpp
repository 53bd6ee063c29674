#include "utility/io_service.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

namespace hv {
namespace {

std::atomic<boost::asio::io_context*> service{nullptr};
// Set by the owning guard before it stops the service. A restart after a failed cycle clears a
// stop that lands between the thread's check and the restart; the thread reads this flag before
// every run, so such a stop still ends it instead of leaving the guard's join waiting for ever.
std::atomic<bool> stopping{false};
// Created and destroyed by the guard, on the main thread only.
std::thread* service_thread = nullptr;

}  // namespace

boost::asio::io_context* global_io_service() { return service.load(); }

void global_io_proc() {
  boost::asio::io_context& io = *service.load();
  // Keeps run() from returning merely because no handler is pending. Held across the cycles:
  // releasing the last work of a context stops it, so a guard released after a failed cycle
  // with nothing pending would end the service for good.
  auto work = boost::asio::make_work_guard(io);
  for (;;) {
    if (stopping.load() || io.stopped()) return;
    try {
      io.run();  // an error of the run itself is thrown as boost::system::system_error
      continue;  // only after a stop: the next cycle returns
    } catch (const std::exception& e) {
      std::cerr << "Exception in the global io service: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "Unknown exception in the global io service" << std::endl;
    }
    if (io.stopped()) continue;
    // Pending handlers stay queued and run after the pause.
    io.restart();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

Global_io_service_guard::Global_io_service_guard(bool start_thread) {
  if (service.load()) return;
  auto* io = new boost::asio::io_context;
  stopping.store(false);
  service.store(io);
  if (start_thread) {
    try {
      service_thread = new std::thread(global_io_proc);
    } catch (...) {
      service.store(nullptr);
      delete io;
      throw;
    }
  }
  owns_ = true;
}

Global_io_service_guard::~Global_io_service_guard() noexcept(false) {
  if (!owns_) return;
  boost::asio::io_context* io = service.load();
  stopping.store(true);
  io->stop();
  if (service_thread) {
    service_thread->join();
    delete service_thread;
    service_thread = nullptr;
  }
  delete io;  // shuts down and destroys every service of the context first
  service.store(nullptr);
}

}  // namespace hv
