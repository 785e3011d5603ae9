# Libraries that a program opens only when a run needs them (see loaded_library.h), such
# as the CUPS client library for lp:. The build takes each one's soname from the library
# it finds, so that the program opens the same version it was built against.

# pixout_loaded_library(NAME FILE): PIXOUT_<NAME>_SONAME for the shared library FILE
# (such as /usr/lib/x86_64-linux-gnu/libcups.so).
function(pixout_loaded_library name file)
  get_filename_component(real ${file} REALPATH)
  execute_process(COMMAND objdump -p ${real} OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(NOT found)
    message(FATAL_ERROR "no soname found in ${real}")
  endif()
  set(PIXOUT_${name}_SONAME ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
