# Helpers that keep per-library target definitions short. Sources are collected by folder so
# that adding a file never needs an edit here.

# plx_add_library(name DIRS dir... [LIBS lib...] [QT])
# QT: the library holds Qt classes; moc runs over its headers (AUTOMOC), which are listed as
# sources so that a header-only QObject class is found too.
function(plx_add_library name)
  cmake_parse_arguments(ARG "QT" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
    if(ARG_QT)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.hpp)
      list(APPEND sources ${found})
    endif()
  endforeach()
  # A folder named main holds a program's entry point, which is no part of its library.
  list(FILTER sources EXCLUDE REGEX "/main/[^/]*\\.cpp$")
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// The library has no sources yet.\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# plx_add_tests(name LABEL label DIRS dir... LIBS lib... [QT])
# QT: the tests need a Qt application. Their folders supply main() (it starts the application
# before the tests run), moc runs over the test sources, and every test runs on the offscreen
# platform so that no display is needed.
function(plx_add_tests name)
  cmake_parse_arguments(ARG "QT" "LABEL" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
    if(ARG_QT)
      # So that moc finds a test helper's QObject class in its header.
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.hpp)
      list(APPEND sources ${found})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  set(test_properties LABELS ${ARG_LABEL})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    list(APPEND test_properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE PLX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      PLX_TEST_OUTPUT_DEFAULT="${CMAKE_BINARY_DIR}/test-output")
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES ${test_properties} DISCOVERY_TIMEOUT 60)
  # Suites named *Slow wait for real time-outs: they also get the label "slow", so a quick run
  # can leave them out (ctest -LE slow). Runs after the discovered tests are defined.
  set(slow_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_labels.cmake)
  file(WRITE ${slow_script}
       "foreach(t IN LISTS ${name}_TESTS)\n"
       "  if(t MATCHES \"^[A-Za-z0-9_]*Slow\\\\.\")\n"
       "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABEL};slow\")\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${slow_script})
endfunction()
