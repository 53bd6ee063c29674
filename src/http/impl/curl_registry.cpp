/*
 * Lends libcurl easy handles from one shared registry and takes them back for reuse. A handle
 * moves from the idle set to the lent set in acquire() and back in release(), which cleans it up
 * instead when the idle set is full. Two locks divide the work: instance_mutex guards the pointer
 * to the current registry, and each registry's mutex_ guards its sets and counters.
 */
#include "http/impl/curl_registry.hpp"

#include <curl/curl.h>

#include <iostream>
#include <stdexcept>

#include "utility/log.hpp"

namespace http {
namespace {

std::mutex instance_mutex;
std::shared_ptr<Curl_registry> current_instance;

}  // namespace

std::shared_ptr<Curl_registry> Curl_registry::instance() {
  std::lock_guard<std::mutex> lock(instance_mutex);
  // The constructor is private, so std::make_shared could not reach it; a member can call new.
  if (!current_instance) current_instance.reset(new Curl_registry);
  return current_instance;
}

void Curl_registry::destroy_instance() {
  std::shared_ptr<Curl_registry> ending;
  {
    std::lock_guard<std::mutex> lock(instance_mutex);
    // The swap only empties the pointer under the lock; `ending` outlives the inner block, so a
    // destructor run from here does its libcurl clean-up with instance_mutex released.
    ending.swap(current_instance);
  }
  // Destroyed here unless a caller still holds it, in which case it ends with that caller.
}

Curl_registry::~Curl_registry() {
  // Idle handles go before the global clean-up, since they need libcurl still initialised.
  for (Handle handle : free_curls_) curl_easy_cleanup(static_cast<CURL*>(handle));
  if (initialized_) curl_global_cleanup();
}

void Curl_registry::count_call() {
  ++total_calls_;
  // Lending and returning both count, so 500 complete borrows reach the first log line.
  if (total_calls_ % 1000 == 0) {
    HV_DLOG(hv::log_component::HTTP_CLIENT, hv::log_level::DEBUG,
            "Curl_registry free_curls %lld, used_curls %lld, total_calls %lld, "
            "total_curls_created %lld, total_curls_freed %lld",
            static_cast<long long>(free_curls_.size()), static_cast<long long>(used_curls_.size()),
            static_cast<long long>(total_calls_), static_cast<long long>(total_curls_created_),
            static_cast<long long>(total_curls_freed_));
  }
}

Curl_registry::Handle Curl_registry::acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  count_call();
  if (!initialized_) {
    // Tried once per registry: requests are still attempted after a failure.
    const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
    if (code != CURLE_OK) std::cerr << "Error initializing curl: " << curl_easy_strerror(code);
    initialized_ = true;
  }
  Handle handle;
  if (free_curls_.empty()) {
    handle = curl_easy_init();
    if (handle == nullptr) {
      HV_DLOG(hv::log_component::HTTP_CLIENT, hv::log_level::ERROR,
              "curl_easy_init can not allocate handle");
      // Thrown before either set or the created counter changes; only total_calls_ has moved.
      throw std::runtime_error("can not allocate curl_easy_handle");
    }
    ++total_curls_created_;
  } else {
    handle = *free_curls_.begin();
    free_curls_.erase(free_curls_.begin());
    // Clears the options of the previous request but keeps the handle's live connections and DNS
    // cache.
    curl_easy_reset(static_cast<CURL*>(handle));
  }
  used_curls_.insert(handle);
  return handle;
}

void Curl_registry::release(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  count_call();
  // Does nothing for a handle that an earlier registry lent; it can still join this pool below.
  used_curls_.erase(handle);
  // With 99 idle the handle is kept and makes 100; with 100 idle it is cleaned up.
  if (free_curls_.size() >= max_free_curls) {
    curl_easy_cleanup(static_cast<CURL*>(handle));
    ++total_curls_freed_;
  } else {
    free_curls_.insert(handle);
  }
}

bool Curl_registry::is_initialized() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialized_;
}

std::int64_t Curl_registry::total_calls() const {
  // Each getter locks separately, so two counters read in turn may straddle another thread's call.
  std::lock_guard<std::mutex> lock(mutex_);
  return total_calls_;
}

std::int64_t Curl_registry::total_curls_created() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_curls_created_;
}

std::int64_t Curl_registry::total_curls_freed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_curls_freed_;
}

std::int64_t Curl_registry::free_curls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::int64_t>(free_curls_.size());
}

std::int64_t Curl_registry::used_curls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::int64_t>(used_curls_.size());
}

}  // namespace http
