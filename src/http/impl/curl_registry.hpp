#pragma once
// The process-wide pool of libcurl easy handles.
//
// A request borrows a handle and gives it back when it ends; a returned handle stays idle for
// the next request (reset to libcurl's defaults before reuse), up to 100 idle handles. The
// registry also runs libcurl's global initialisation once and its clean-up when it is
// destroyed. Every operation is serialised by the registry's mutex, so any thread may borrow.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace http {

class Curl_registry {
public:
  using Handle = void*;  // libcurl's CURL*

  // The process-wide registry, created on first use.
  static std::shared_ptr<Curl_registry> instance();
  // Ends the current registry, if any; the next instance() makes a new one. Handles still lent
  // are left alone; their return goes to the new registry.
  static void destroy_instance();

  ~Curl_registry();
  Curl_registry(const Curl_registry&) = delete;
  Curl_registry& operator=(const Curl_registry&) = delete;

  // Lends a handle: an idle one, reset, or a new one. Throws std::runtime_error
  // "can not allocate curl_easy_handle" when libcurl cannot make one.
  Handle acquire();
  // Takes a handle back: kept idle while fewer than 100 are, cleaned up otherwise.
  void release(Handle handle);

  bool is_initialized() const;
  std::int64_t total_calls() const;
  std::int64_t total_curls_created() const;
  std::int64_t total_curls_freed() const;
  std::int64_t free_curls() const;
  std::int64_t used_curls() const;

  static constexpr std::size_t max_free_curls = 100;

private:
  Curl_registry() = default;
  // One more call; every 1000th logs the counters at DEBUG. Under mutex_.
  void count_call();

  mutable std::mutex mutex_;
  bool initialized_ = false;
  std::int64_t total_calls_ = 0;
  std::int64_t total_curls_created_ = 0;
  std::int64_t total_curls_freed_ = 0;
  std::set<Handle> free_curls_;  // ordered by address: the lowest is reused first
  std::set<Handle> used_curls_;
};

}  // namespace http
