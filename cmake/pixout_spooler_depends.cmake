# pixout opens the CUPS client library only for lp:, so dpkg-shlibdeps, which reads what a
# program links, cannot see which of the library's functions lp: needs, nor so the least
# version that has them. A probe program that links exactly the functions
# src/printer/port_spooler.cc looks up stands in for it: at package time dpkg-shlibdeps
# reads the probe, and its versioned dependencies join the package's Depends. The probe
# is built with pixout and never installed.

set(pixout_spooler_source ${CMAKE_CURRENT_SOURCE_DIR}/src/printer/port_spooler.cc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pixout_spooler_source})
file(STRINGS ${pixout_spooler_source} pixout_lookups REGEX "function<decltype\\(::[A-Za-z0-9_]+\\)>")
set(pixout_probe_uses "")
foreach(lookup IN LISTS pixout_lookups)
  string(REGEX MATCH "function<decltype\\(::([A-Za-z0-9_]+)\\)>" found "${lookup}")
  string(APPEND pixout_probe_uses "    reinterpret_cast<void*>(&::${CMAKE_MATCH_1}),\n")
endforeach()
if(pixout_probe_uses STREQUAL "")
  message(FATAL_ERROR "no CUPS function found looked up in ${pixout_spooler_source}")
endif()
set(pixout_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/spooler_probe)
file(CONFIGURE OUTPUT ${pixout_probe_dir}/spooler_probe.cc CONTENT
"// Generated from src/printer/port_spooler.cc: the CUPS functions lp: looks up, linked.
#include <cups/cups.h>

void* const kUsed[] = {
@pixout_probe_uses@};

// Reads the table at run time, so that no function is dropped as unused.
int main(int argc, char**) { return kUsed[static_cast<unsigned>(argc) % (sizeof kUsed / sizeof kUsed[0])] == nullptr; }
" @ONLY)
add_executable(pixout_spooler_probe ${pixout_probe_dir}/spooler_probe.cc)
target_include_directories(pixout_spooler_probe PRIVATE ${PIXOUT_CUPS_INCLUDE})
target_link_libraries(pixout_spooler_probe PRIVATE ${PIXOUT_CUPS_FILE})
add_dependencies(pixout pixout_spooler_probe)

# Read by cpack when it makes the package (CPACK_PROJECT_CONFIG_FILE).
file(WRITE ${pixout_probe_dir}/debian/control "")
file(CONFIGURE OUTPUT ${pixout_probe_dir}/cpack_depends.cmake CONTENT
"execute_process(COMMAND dpkg-shlibdeps -O -e $<TARGET_FILE:pixout_spooler_probe>
  WORKING_DIRECTORY ${pixout_probe_dir} OUTPUT_VARIABLE found ERROR_VARIABLE why RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT found MATCHES \"^shlibs:Depends=\")
  message(FATAL_ERROR \"dpkg-shlibdeps found no dependencies of the spooler probe: \${why}\")
endif()
string(REGEX REPLACE \"^shlibs:Depends=([^\\n]*).*\" \"\\\\1\" found \"\${found}\")
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${CPACK_DEBIAN_PACKAGE_DEPENDS}, \${found}\")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${found}\")
endif()
" @ONLY)
file(GENERATE OUTPUT ${pixout_probe_dir}/cpack_depends_generated.cmake INPUT ${pixout_probe_dir}/cpack_depends.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${pixout_probe_dir}/cpack_depends_generated.cmake)
