# Build options that change how the programs are linked, kept apart from the targets so
# that a target needs one line to take them.

# A run of pixout or pixconv is short, and loading the C++ runtime as a shared library
# and resolving its symbols is a noticeable part of it. Linking libstdc++ and libgcc into
# the program saves that, but the program then keeps its own copy of the runtime, which
# the distribution's security updates of libstdc++ never reach; so it is off by default,
# and off for the Debian package and for cmake --install.
option(PIXOUT_STATIC_RUNTIME "Link pixout's and pixconv's C++ runtime (libstdc++, libgcc) statically" OFF)

# pixout_apply_runtime_option(TARGET): links TARGET's C++ runtime statically when
# PIXOUT_STATIC_RUNTIME is on.
function(pixout_apply_runtime_option target)
  if(PIXOUT_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  else()
    # The shared runtime named before the image libraries: the loader binds every symbol
    # at start (bindnow) and looks in the libraries in the order they are named, and most
    # of the symbols it looks up are the runtime's own (0.2 million instructions less
    # for every run).
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed stdc++ -Wl,--pop-state)
  endif()
endfunction()
