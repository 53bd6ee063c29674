#pragma once
// The record of the build this program came from, filled in by the build system.
//
// Every function returns a constant (a C string with static lifetime, or an int) and is
// safe to call from any thread, including a fatal-signal handler.

namespace hv {

// One line of JSON: {"name" : "$DebugId$", "build-tag" : ..., "build" : ..., "revision" : ...,
// "version" : ..., "version-number" : ..., "os" : ..., "arch" : ...}, every value a string.
const char* build_record_text();

const char* version_text();         // "1.24.0"
const char* version_number_text();  // "1240"
const char* build_number_text();    // "9367"
const char* build_tag();            // the build job's name, "local" outside CI
const char* revision_text();        // 40 lower-case hexadecimal digits of the source revision
int version_number();               // 1240
int build_number();                 // 9367

}  // namespace hv
