// libharu, opened the first time the virtual printer makes a PDF: a run that prints to a
// printer never loads it (see loaded_library.h).
#pragma once

#include <hpdf.h>

#include "common/loaded_library.h"

#ifndef PIXOUT_LIBHPDF
#error "the build gives PIXOUT_LIBHPDF as the soname of the libharu the build found"
#endif

struct HpdfLibrary {
    LoadedLibrary library{PIXOUT_LIBHPDF};
    decltype(&::HPDF_New) new_doc = library.function<decltype(::HPDF_New)>("HPDF_New");
    decltype(&::HPDF_Free) free = library.function<decltype(::HPDF_Free)>("HPDF_Free");
    decltype(&::HPDF_SetCompressionMode) set_compression_mode = library.function<decltype(::HPDF_SetCompressionMode)>("HPDF_SetCompressionMode");
    decltype(&::HPDF_AddPage) add_page = library.function<decltype(::HPDF_AddPage)>("HPDF_AddPage");
    decltype(&::HPDF_LoadRawImageFromMem) load_raw_image_from_mem = library.function<decltype(::HPDF_LoadRawImageFromMem)>("HPDF_LoadRawImageFromMem");
    decltype(&::HPDF_Page_SetWidth) page_set_width = library.function<decltype(::HPDF_Page_SetWidth)>("HPDF_Page_SetWidth");
    decltype(&::HPDF_Page_SetHeight) page_set_height = library.function<decltype(::HPDF_Page_SetHeight)>("HPDF_Page_SetHeight");
    decltype(&::HPDF_Page_DrawImage) page_draw_image = library.function<decltype(::HPDF_Page_DrawImage)>("HPDF_Page_DrawImage");
    decltype(&::HPDF_SaveToStream) save_to_stream = library.function<decltype(::HPDF_SaveToStream)>("HPDF_SaveToStream");
    decltype(&::HPDF_ReadFromStream) read_from_stream = library.function<decltype(::HPDF_ReadFromStream)>("HPDF_ReadFromStream");
};

// The library, loaded on the first call; its library.failure() says why it could not be.
HpdfLibrary& hpdf_library();
