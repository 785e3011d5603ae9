// cairo, opened the first time a PDF is written: a conversion to TIFF, PNG or PBM then
// never loads it and the many libraries it needs (see loaded_library.h).
#pragma once

#include <cairo/cairo-pdf.h>
#include <cairo/cairo.h>

#include "common/loaded_library.h"

#ifndef PIXOUT_LIBCAIRO
#error "the build gives PIXOUT_LIBCAIRO as the soname of the cairo the build found"
#endif

// Gathers the cairo functions the program calls as pointers looked up by name while the struct is
// being constructed. The first lookup loads the library; if that fails, the remaining lookups
// return at once and every pointer is null. If only a function is missing, its pointer is null and
// library.failure() names the first one not found, so failure() has to be empty before any pointer
// is called. LoadedLibrary never closes its handle, so the pointers stay good for as long as the
// program runs.
struct CairoLibrary {
    // Must stay the first member: members are initialized in the order they are declared, and each
    // initializer below calls into library.
    LoadedLibrary library{PIXOUT_LIBCAIRO};
    // decltype takes the type from cairo's header without using the function, so nothing here has
    // to be linked. The compiler cannot check the quoted name against that type; a new entry must
    // spell the same function in all three places.
    decltype(&::cairo_create) create = library.function<decltype(::cairo_create)>("cairo_create");
    decltype(&::cairo_destroy) destroy = library.function<decltype(::cairo_destroy)>("cairo_destroy");
    decltype(&::cairo_format_stride_for_width) format_stride_for_width = library.function<decltype(::cairo_format_stride_for_width)>("cairo_format_stride_for_width");
    decltype(&::cairo_get_source) get_source = library.function<decltype(::cairo_get_source)>("cairo_get_source");
    decltype(&::cairo_image_surface_create_for_data) image_surface_create_for_data = library.function<decltype(::cairo_image_surface_create_for_data)>("cairo_image_surface_create_for_data");
    decltype(&::cairo_paint) paint = library.function<decltype(::cairo_paint)>("cairo_paint");
    decltype(&::cairo_pattern_set_filter) pattern_set_filter = library.function<decltype(::cairo_pattern_set_filter)>("cairo_pattern_set_filter");
    decltype(&::cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream = library.function<decltype(::cairo_pdf_surface_create_for_stream)>("cairo_pdf_surface_create_for_stream");
    decltype(&::cairo_pdf_surface_set_metadata) pdf_surface_set_metadata = library.function<decltype(::cairo_pdf_surface_set_metadata)>("cairo_pdf_surface_set_metadata");
    decltype(&::cairo_pdf_surface_set_size) pdf_surface_set_size = library.function<decltype(::cairo_pdf_surface_set_size)>("cairo_pdf_surface_set_size");
    decltype(&::cairo_scale) scale = library.function<decltype(::cairo_scale)>("cairo_scale");
    decltype(&::cairo_set_source_surface) set_source_surface = library.function<decltype(::cairo_set_source_surface)>("cairo_set_source_surface");
    decltype(&::cairo_status_to_string) status_to_string = library.function<decltype(::cairo_status_to_string)>("cairo_status_to_string");
    decltype(&::cairo_surface_destroy) surface_destroy = library.function<decltype(::cairo_surface_destroy)>("cairo_surface_destroy");
    decltype(&::cairo_surface_finish) surface_finish = library.function<decltype(::cairo_surface_finish)>("cairo_surface_finish");
    decltype(&::cairo_surface_set_mime_data) surface_set_mime_data = library.function<decltype(::cairo_surface_set_mime_data)>("cairo_surface_set_mime_data");
    decltype(&::cairo_surface_set_user_data) surface_set_user_data = library.function<decltype(::cairo_surface_set_user_data)>("cairo_surface_set_user_data");
    decltype(&::cairo_surface_show_page) surface_show_page = library.function<decltype(::cairo_surface_show_page)>("cairo_surface_show_page");
    // Cairo keeps an error inside the surface instead of returning it from each drawing call, so
    // this is how a failure comes to light.
    decltype(&::cairo_surface_status) surface_status = library.function<decltype(::cairo_surface_status)>("cairo_surface_status");
};

// The library, loaded on the first call; its library.failure() says why it could not be.
CairoLibrary& cairo_library();
