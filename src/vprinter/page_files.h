// Writing pages of the virtual printer as image files.
#pragma once

#include <string>

#include "common/file_identity.h"
#include "pagefiles/output_file.h"
#include "pagefiles/page_pattern.h"
#include "vprinter/page_image.h"

enum class ImageFormat { Png, Pbm, Pdf };

// PBM when the name ends in ".pbm", PDF when it ends in ".pdf", PNG otherwise.
ImageFormat format_of_name(const std::string& name);

// Why page files cannot be written by this pattern in this format, or "" when they
// can: an empty pattern, a folder that does not exist, or a name whose extension is that
// of another image format; with own_extension, also any extension but the format's own
// (.png, .pbm, .pdf), so that no image lands under a name such as a fax file's. For PDF
// the pattern is the one file's name.
[[nodiscard]] std::string check_page_pattern(const std::string& pattern, ImageFormat format, bool own_extension = false);

// Writes the page as PNG or PBM; returns "" or the reason it could not be written. The file keep (the
// input being printed) is never truncated or written. PNG: 1-bit grey, 180 dpi recorded
// in pHYs. PBM: raw P4.
[[nodiscard]] std::string write_page(PageImage& page, const std::string& path, ImageFormat format, const FileIdentity& keep = {});
