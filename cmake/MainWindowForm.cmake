# The main window's form and the program's resource tree, both compiled into the desktop library.
#
# The form's links are built from the addresses in src/desktop/shell/configuration_values.hpp:
# the build reads them from there, writes them into the form where it names them as @name@, and
# uic (AUTOUIC) compiles the result to ui_main_window.h. The resource tree holds the pictures
# and the help pages (src/desktop/resources/help).

function(plx_add_main_window_form target)
  set(shell ${PROJECT_SOURCE_DIR}/src/desktop/shell)
  set(values_header ${shell}/configuration_values.hpp)
  set(pattern "^inline constexpr char ([A-Za-z]+)\\[\\] = \"([^\"]*)\";$")
  file(STRINGS ${values_header} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${pattern}" "\\1" name "${line}")
    string(REGEX REPLACE "${pattern}" "\\2" value "${line}")
    if(value MATCHES "[&<>'\";]")
      message(FATAL_ERROR "${values_header}: ${name} holds a character that the form cannot carry")
    endif()
    set(${name} "${value}")
  endforeach()
  foreach(name helpBaseUrl cloudAccountActivityUrl)
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "${values_header}: no line of the form 'inline constexpr char ${name}[] = \"...\";'")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${values_header})

  set(forms ${CMAKE_CURRENT_BINARY_DIR}/forms)
  configure_file(${shell}/main_window.ui.in ${forms}/main_window.ui @ONLY)
  set_target_properties(${target} PROPERTIES AUTOUIC ON AUTOUIC_SEARCH_PATHS ${forms})
  # Users of the library include the form's header, which includes the generated one.
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)

  # For a static library Qt puts the resources into an object library that every program
  # linking the library takes in whole, so they register themselves at start-up.
  set(resources ${PROJECT_SOURCE_DIR}/src/desktop/resources)
  file(GLOB_RECURSE pictures CONFIGURE_DEPENDS ${resources}/icons/* ${resources}/images/* ${resources}/help/*)
  qt_add_resources(${target} plexadyne PREFIX / BASE ${resources} FILES ${pictures})
endfunction()
