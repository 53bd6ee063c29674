// Secrets held in memory: on a page of their own, out of core images and swap, wiped when
// the last copy lets go. Apart from the store so that code which only carries a secret (the
// cloud record's readers) needs no session bus.

#include "desktop/cloud/secret_store.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

void wipeText(std::string& text) {
  // Through the whole capacity: what a shorter value left behind is wiped too.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

struct SecretText::Page {
  Page(char* d, std::size_t n, std::size_t m) : data(d), length(n), mapped(m) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page();
  char* data;
  std::size_t length;
  std::size_t mapped;
};

namespace {

// The pages held now, so that exit wipes those a holder still keeps, and the core-file limit
// the process had before the first of them. Never destroyed: a holder may go after the
// statics.
struct SecretPages {
  std::mutex mutex;
  std::vector<const SecretText::Page*> held;
  rlimit coreLimit{};
  bool coreLimitTaken = false;  // only a limit read can be given back
  bool exitHook = false;
};

SecretPages& secretPages() {
  static auto* pages = new SecretPages;
  return *pages;
}

void wipeHeldPagesAtExit() {
  SecretPages& pages = secretPages();
  std::lock_guard<std::mutex> guard(pages.mutex);
  for (const SecretText::Page* page : pages.held) explicit_bzero(page->data, page->mapped);
}

void hold(const SecretText::Page* page) {
  SecretPages& pages = secretPages();
  std::lock_guard<std::mutex> guard(pages.mutex);
  if (pages.held.empty() && ::getrlimit(RLIMIT_CORE, &pages.coreLimit) == 0) {
    // A kernel core of a crash would carry the secret (the page's exclusion from core images
    // aside, registers and the stack of the moment may hold pieces of it).
    rlimit none = pages.coreLimit;
    none.rlim_cur = 0;
    pages.coreLimitTaken = ::setrlimit(RLIMIT_CORE, &none) == 0;
  }
  pages.held.push_back(page);
  if (!pages.exitHook) pages.exitHook = std::atexit(wipeHeldPagesAtExit) == 0;
}

void letGo(const SecretText::Page* page) {
  SecretPages& pages = secretPages();
  std::lock_guard<std::mutex> guard(pages.mutex);
  pages.held.erase(std::remove(pages.held.begin(), pages.held.end(), page), pages.held.end());
  if (pages.held.empty() && pages.coreLimitTaken) {
    ::setrlimit(RLIMIT_CORE, &pages.coreLimit);
    pages.coreLimitTaken = false;
  }
}

}  // namespace

SecretText::Page::~Page() {
  explicit_bzero(data, mapped);
  ::munlock(data, mapped);
  ::munmap(data, mapped);
  letGo(this);
}

void SecretText::assign(std::string_view text) {
  if (text.empty()) {
    page_.reset();
    return;
  }
  const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t mapped = (text.size() + pageSize - 1) / pageSize * pageSize;
  void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  // Out of core images (gcore and the kernel's alike) and, where the lock limit allows, out of
  // swap; a refusal of either leaves the secret held all the same.
  ::madvise(memory, mapped, MADV_DONTDUMP);
  ::mlock(memory, mapped);
  char* data = static_cast<char*>(memory);
  std::memcpy(data, text.data(), text.size());
  std::shared_ptr<const Page> page;
  try {
    page = std::make_shared<const Page>(data, text.size(), mapped);
  } catch (...) {
    explicit_bzero(data, mapped);
    ::munmap(data, mapped);
    throw;
  }
  hold(page.get());
  // The page replaced is wiped here when no copy of the record holds it any more.
  page_ = std::move(page);
}

SecretText SecretText::taking(std::string& text) {
  SecretText secret(text);
  wipeText(text);
  return secret;
}

std::size_t SecretText::size() const { return page_ ? page_->length : 0; }

std::string_view SecretText::view() const {
  return page_ ? std::string_view(page_->data, page_->length) : std::string_view();
}
