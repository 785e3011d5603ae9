// libtiff, opened the first time a TIFF is written: a conversion to PDF, PNG or PBM then
// never loads it and the libraries it needs (see loaded_library.h).
#pragma once

#include <tiffio.h>

#include "common/loaded_library.h"

#ifndef PIXOUT_LIBTIFF
#error "the build gives PIXOUT_LIBTIFF as the soname of the libtiff the build found"
#endif

struct TiffLibrary {
    LoadedLibrary library{PIXOUT_LIBTIFF};
    decltype(&::TIFFFdOpen) fd_open = library.function<decltype(::TIFFFdOpen)>("TIFFFdOpen");
    decltype(&::TIFFClose) close = library.function<decltype(::TIFFClose)>("TIFFClose");
    decltype(&::TIFFSetField) set_field = library.function<decltype(::TIFFSetField)>("TIFFSetField");
    decltype(&::TIFFWriteRawStrip) write_raw_strip = library.function<decltype(::TIFFWriteRawStrip)>("TIFFWriteRawStrip");
    decltype(&::TIFFWriteDirectory) write_directory = library.function<decltype(::TIFFWriteDirectory)>("TIFFWriteDirectory");
    decltype(&::TIFFSetDirectory) set_directory = library.function<decltype(::TIFFSetDirectory)>("TIFFSetDirectory");
    decltype(&::TIFFRewriteDirectory) rewrite_directory =
        library.function<decltype(::TIFFRewriteDirectory)>("TIFFRewriteDirectory");
    decltype(&::TIFFSetErrorHandler) set_error_handler =
        library.function<decltype(::TIFFSetErrorHandler)>("TIFFSetErrorHandler");
    decltype(&::TIFFSetWarningHandler) set_warning_handler =
        library.function<decltype(::TIFFSetWarningHandler)>("TIFFSetWarningHandler");
};

// The library, loaded on the first call; its library.failure() says why it could not be.
TiffLibrary& tiff_library();
