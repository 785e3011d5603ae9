// The pages of converted documents, read back by programs we did not write: netpbm's
// g3topbm for a page's code stream, poppler's pdfimages for a PDF, libtiff's tiffcp and
// netpbm's tifftopnm for a TIFF.
#pragma once

#include <string>
#include <vector>

#include "support/bitmap.h"
#include "support/fax_files.h"

// A page's MH code stream (least significant bit first, as fax data files hold it) as
// g3topbm decodes it.
Bitmap g3topbm_page(const Bytes& code);
// Every image of the PDF, in order: one per page for the documents pixconv writes.
std::vector<Bitmap> pdf_images(const std::string& path);
// Every PDF page's image, its strips (one image each, drawn top to bottom) stacked as
// they are drawn; one entry per PDF page.
std::vector<Bitmap> pdf_page_images(const std::string& path);
// The bytes of every image's stored code, as qpdf reads them raw from the file.
long long pdf_image_bytes(const std::string& path);
// Every page of the TIFF, in order.
std::vector<Bitmap> tiff_pages(const std::string& path);
// What tiffinfo says of the file.
std::string tiffinfo(const std::string& path);
// The page sizes pdfinfo gives, as "W x H" in points, one per page.
std::vector<std::string> pdf_page_sizes(const std::string& path);
