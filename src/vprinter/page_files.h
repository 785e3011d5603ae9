// Writing pages of the virtual printer as image files.
#pragma once

#include <string>

#include "common/file_identity.h"
#include "vprinter/page_image.h"

enum class ImageFormat { Png, Pbm, Pdf };

// PBM when the name ends in ".pbm", PDF when it ends in ".pdf", PNG otherwise.
ImageFormat format_of_name(const std::string& name);

// The file name of page n: the first %d of the pattern (or %0Nd, zero-padded to N)
// becomes n, and %% a single %. A pattern without %d gets "-n" before its extension.
// The pattern is never handed to printf.
std::string page_file_name(const std::string& pattern, int n);

// Why page files cannot be written by this pattern in this format, or "" when they
// can: an empty pattern, a folder that does not exist, or a name whose extension is that
// of another image format. For PDF the pattern is the one file's name.
[[nodiscard]] std::string check_page_pattern(const std::string& pattern, ImageFormat format);

// Opens path for writing from its start (created, or truncated if a regular file),
// unless it is the file keep; returns the descriptor, or -1 with the reason in failure.
int open_output_file(const std::string& path, const FileIdentity& keep, std::string& failure);

// Writes the page as PNG or PBM; returns "" or the reason it could not be written. The file keep (the
// input being printed) is never truncated or written. PNG: 1-bit grey, 180 dpi recorded
// in pHYs. PBM: raw P4.
[[nodiscard]] std::string write_page(PageImage& page, const std::string& path, ImageFormat format, const FileIdentity& keep = {});
