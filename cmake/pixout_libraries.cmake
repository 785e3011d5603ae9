# Libraries that a program opens only when a run needs them (see loaded_library.h): the
# CUPS client library for lp:, libpng for a PNG, libtiff for pixconv's TIFF. The build takes
# each one's soname from the library it finds, so that the program opens the version it
# was built against, and the Debian package that holds it, for the package's Depends,
# which dpkg-shlibdeps cannot see for a library that is not linked.

# pixout_loaded_library(NAME FILE): PIXOUT_<NAME>_SONAME and PIXOUT_<NAME>_PACKAGE for
# the shared library FILE (such as /usr/lib/x86_64-linux-gnu/libtiff.so).
function(pixout_loaded_library name file)
  get_filename_component(real ${file} REALPATH)
  execute_process(COMMAND objdump -p ${real} OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(NOT found)
    message(FATAL_ERROR "no soname found in ${real}")
  endif()
  set(PIXOUT_${name}_SONAME ${CMAKE_MATCH_1} PARENT_SCOPE)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET)
  string(REGEX MATCH "^([^:, ]+)" package "${owner}")
  if(NOT package)
    message(WARNING "no Debian package holds ${real}: the package will not name it")
  endif()
  set(PIXOUT_${name}_PACKAGE ${package} PARENT_SCOPE)
endfunction()
