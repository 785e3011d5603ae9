// A small reader of the ESC/P that pixout sends, for tests: draws each page's bit-image
// lines into a bitmap (180 dpi, ESC 3 spacing, ESC J n/180 inch, ESC $ in 1/60 inch, ESC * 39 columns
// of three bytes with the top pin in the first byte's high bit). Throws on any other
// byte, so a stray byte in the stream fails the test.
#pragma once

#include <vector>

#include "support/bitmap.h"
#include "support/fax_files.h"

std::vector<Bitmap> read_escp_pages(const Bytes& stream);
