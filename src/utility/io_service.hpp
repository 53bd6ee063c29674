#pragma once
// The process-wide asynchronous I/O service and its one worker thread.
//
// main holds a Global_io_service_guard for its whole run; connections create their sockets,
// resolvers and timers on global_io_service(). A handler's failure is printed and the service
// runs again after a pause, so one bad handler cannot end all networking.
//
// Asio stays out of this header: callers that use the service include <boost/asio.hpp>.

namespace boost::asio {
class io_context;
}

namespace hv {

// The process-wide service; null outside the owning guard's life.
boost::asio::io_context* global_io_service();

// The body of the service thread.
void global_io_proc();

class Global_io_service_guard {
public:
  // Creates the service when none exists and, when start_thread, its thread. When a service
  // already exists the guard does nothing, and its destruction does nothing.
  explicit Global_io_service_guard(bool start_thread);
  // Stops the service, joins its thread and destroys the service. Destroying the owning guard
  // on the service thread itself raises std::system_error (resource deadlock).
  ~Global_io_service_guard() noexcept(false);

  Global_io_service_guard(const Global_io_service_guard&) = delete;
  Global_io_service_guard& operator=(const Global_io_service_guard&) = delete;

  bool owns() const { return owns_; }

private:
  bool owns_ = false;
};

}  // namespace hv
