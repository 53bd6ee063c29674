# Compiler launcher and flags shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Relative paths in the cache key let a fresh clone in another folder reuse it. The tests'
  # precompiled headers (cmake/Targets.cmake) are cached too when ccache may leave out of the
  # key what it cannot see through them (their macros, __DATE__/__TIME__) and the headers'
  # times, which a fresh clone or a rebuilt header changes; the header's contents stay in the key.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
endif()

# Results must not depend on the compiler's freedom to fuse or reorder floating point:
# an FMA changes modulo and the moving averages, and seeded searches must repeat exactly.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# Debug info at -g1 keeps link times and the cache small on two-core machines.
string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")

option(PLX_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(PLX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The shared caches and pools are exercised by threads tests; run them under this build.
option(PLX_SANITIZE_THREAD "Build with the thread sanitizer" OFF)
if(PLX_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The libFuzzer targets under fuzz/ (scripts/fuzz): clang only. Everything is built with the
# fuzzer's coverage instrumentation, and any report of the sanitizers ends the run; the tests
# and benchmarks are left out of such a build.
option(PLX_FUZZ "Build the libFuzzer targets under fuzz/ instead of the tests (clang only)" OFF)
if(PLX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PLX_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-recover=all)
endif()
