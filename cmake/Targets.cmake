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

# Compile time of the tests, which are most of the build (CI may have two cores):
# - Unity build: the sources of a test folder are compiled a few at a time in one translation
#   unit, so that the headers they share (GoogleTest, Boost, Qt and our own) are parsed once a
#   batch instead of once a file. Batches are cut per folder in name order, so a new file moves
#   only its own folder's batches. Files of one batch share a translation unit: helpers in an
#   anonymous namespace need names of their own across the batch (a file-specific namespace or
#   name), as a redefinition error shows.
# - Precompiled headers: the third-party headers the tests include most, once per executable.
# - Debug information: none for test code (-g0). A failed expectation names its file and line
#   by itself, a crash's stack still has the function names, and the libraries under test keep
#   theirs (-g1); line tables for thousands of expectations cost a sixth of a test file's compile.
# PLX_UNITY_BUILD=OFF compiles file by file: quicker when editing one test file, and it shows a
# file that lacks an include of its own (as does PLX_PRECOMPILED_HEADERS=OFF).
option(PLX_UNITY_BUILD "Compile test sources a batch at a time (unity build)" ON)
set(PLX_UNITY_BATCH_SIZE 16 CACHE STRING "Largest number of test sources of one folder per unity batch")
option(PLX_PRECOMPILED_HEADERS "Precompiled headers for the tests" ON)

# The standard, GoogleTest and Boost headers that most test files include, directly or through
# the headers under test; plx_add_tests(... QT) adds the Qt ones.
set(PLX_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <sstream> <stdexcept> <string> <thread> <utility> <vector>
  <boost/property_tree/ptree.hpp>
  <boost/date_time/posix_time/posix_time.hpp>)
set(PLX_TEST_QT_PRECOMPILED_HEADERS
  <QAction> <QApplication> <QCheckBox> <QClipboard> <QComboBox> <QDialog> <QDir> <QDoubleSpinBox>
  <QFile> <QFileInfo> <QFont> <QHeaderView> <QImage> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
  <QPainter> <QPixmap> <QPlainTextEdit> <QProcess> <QPushButton> <QRegularExpression>
  <QSettings> <QSignalSpy> <QStandardItemModel> <QString> <QTableView> <QTemporaryDir>
  <QTest> <QTextDocument> <QTimer> <QUrl> <QVBoxLayout> <QWidget>)

# plx_unity_batches(target source...): sets each compiled source's batch. A folder of n files
# is cut into ceil(n / PLX_UNITY_BATCH_SIZE) batches of nearly equal size, in name order.
function(plx_unity_batches target)
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(folders)
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    list(APPEND folders ${dir})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(dir IN LISTS folders)
    set(files ${sources})
    list(FILTER files INCLUDE REGEX "^${dir}/[^/]*$")
    list(SORT files)
    list(LENGTH files n)
    math(EXPR batches "(${n} + ${PLX_UNITY_BATCH_SIZE} - 1) / ${PLX_UNITY_BATCH_SIZE}")
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${dir})
    set(i 0)
    foreach(source IN LISTS files)
      math(EXPR batch "${i} * ${batches} / ${n}")
      string(MAKE_C_IDENTIFIER "${target}_${folder}_${batch}" group)
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group})
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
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
  target_compile_options(${name} PRIVATE -g0)
  if(PLX_UNITY_BUILD)
    plx_unity_batches(${name} ${sources})
  endif()
  if(PLX_PRECOMPILED_HEADERS)
    target_precompile_headers(${name} PRIVATE ${PLX_TEST_PRECOMPILED_HEADERS})
    if(ARG_QT)
      target_precompile_headers(${name} PRIVATE ${PLX_TEST_QT_PRECOMPILED_HEADERS})
    endif()
  endif()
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
