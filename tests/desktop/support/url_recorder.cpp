/*
 * Registers and unregisters the recorder from one shared scheme list; Qt finds the slot by the
 * name "open" at run time.
 */
#include "desktop/support/url_recorder.hpp"

#include <QDesktopServices>

namespace plx_test {

namespace {
constexpr const char* schemes[] = {"http", "https", "mailto"};
}

UrlRecorder::UrlRecorder() {
  for (const char* scheme : schemes) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
}

UrlRecorder::~UrlRecorder() {
  for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

}  // namespace plx_test
