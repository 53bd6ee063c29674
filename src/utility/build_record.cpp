/*
 * Turns the build's string macros into constants: one JSON text joined from adjacent literals, and
 * two integers parsed at compile time. The accessors only return these or the macros themselves,
 * so they need no set-up and no order of calls.
 */
#include "utility/build_record.hpp"

#include "utility/build_record_values.hpp"

namespace hv {

namespace {

#define PLX_ENTRY(key, value) "\"" key "\" : \"" value "\""

// Values are pasted in unescaped, so a quote or backslash in one would break the JSON.
constexpr char record[] = "{" PLX_ENTRY("name", "$DebugId$") ", "
                          PLX_ENTRY("build-tag", PLX_RECORD_BUILD_TAG) ", "
                          PLX_ENTRY("build", PLX_RECORD_BUILD_NUMBER) ", "
                          PLX_ENTRY("revision", PLX_RECORD_REVISION) ", "
                          PLX_ENTRY("version", PLX_RECORD_VERSION) ", "
                          PLX_ENTRY("version-number", PLX_RECORD_VERSION_NUMBER) ", "
                          PLX_ENTRY("os", PLX_RECORD_OS) ", "
                          PLX_ENTRY("arch", PLX_RECORD_ARCH) "}";

#undef PLX_ENTRY

// Decimal text to int at compile time; the build supplies digits only.
constexpr int decimal(const char* text) {
  int value = 0;
  for (; *text; ++text) {
    // Reaching a throw is not allowed in a constant expression, so a stray character stops the
    // build.
    if (*text < '0' || *text > '9') throw "not a decimal number";
    // "1240" gives 1, 12, 124, 1240; empty text gives 0, and int overflow fails to compile.
    value = value * 10 + (*text - '0');
  }
  return value;
}

constexpr int the_build_number = decimal(PLX_RECORD_BUILD_NUMBER);
constexpr int the_version_number = decimal(PLX_RECORD_VERSION_NUMBER);

}  // namespace

const char* build_record_text() { return record; }
const char* version_text() { return PLX_RECORD_VERSION; }
const char* version_number_text() { return PLX_RECORD_VERSION_NUMBER; }
const char* build_number_text() { return PLX_RECORD_BUILD_NUMBER; }
const char* build_tag() { return PLX_RECORD_BUILD_TAG; }
const char* revision_text() { return PLX_RECORD_REVISION; }
int version_number() { return the_version_number; }
int build_number() { return the_build_number; }

}  // namespace hv
