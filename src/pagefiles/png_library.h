// libpng, opened the first time a PNG is written: a run that prints to a printer, or
// writes PBM, TIFF or PDF, never loads it (see loaded_library.h).
#pragma once

#include <png.h>

#include "common/loaded_library.h"

#ifndef PIXOUT_LIBPNG
#error "the build gives PIXOUT_LIBPNG as the soname of the libpng the build found"
#endif

struct PngLibrary {
    LoadedLibrary library{PIXOUT_LIBPNG};
    decltype(&::png_create_write_struct) create_write_struct = library.function<decltype(::png_create_write_struct)>("png_create_write_struct");
    decltype(&::png_create_info_struct) create_info_struct = library.function<decltype(::png_create_info_struct)>("png_create_info_struct");
    decltype(&::png_destroy_write_struct) destroy_write_struct = library.function<decltype(::png_destroy_write_struct)>("png_destroy_write_struct");
    decltype(&::png_get_error_ptr) get_error_ptr = library.function<decltype(::png_get_error_ptr)>("png_get_error_ptr");
    decltype(&::png_set_longjmp_fn) set_longjmp_fn = library.function<decltype(::png_set_longjmp_fn)>("png_set_longjmp_fn");
    decltype(&::png_longjmp) longjmp = library.function<decltype(::png_longjmp)>("png_longjmp");
    decltype(&::png_init_io) init_io = library.function<decltype(::png_init_io)>("png_init_io");
    decltype(&::png_set_IHDR) set_IHDR = library.function<decltype(::png_set_IHDR)>("png_set_IHDR");
    decltype(&::png_set_pHYs) set_pHYs = library.function<decltype(::png_set_pHYs)>("png_set_pHYs");
    decltype(&::png_write_info) write_info = library.function<decltype(::png_write_info)>("png_write_info");
    decltype(&::png_set_invert_mono) set_invert_mono = library.function<decltype(::png_set_invert_mono)>("png_set_invert_mono");
    decltype(&::png_write_row) write_row = library.function<decltype(::png_write_row)>("png_write_row");
    decltype(&::png_write_end) write_end = library.function<decltype(::png_write_end)>("png_write_end");
};

// The library, loaded on the first call; its library.failure() says why it could not be.
PngLibrary& png_library();
