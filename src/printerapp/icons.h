// The application's own icon: a 24-pin printer with a fax page coming out, drawn in code
// and written as PNG by libpng once, at the sizes PAPPL shows (48, 128 and 512 dots), for
// each printer's pages and for the site's favicon and navigation icon (site_files.h).
#pragma once

#include <cstddef>
#include <vector>

#include <pappl/pappl.h>

// The icon as PNG bytes, size dots square; the same bytes for the life of the process.
const std::vector<unsigned char>& icon_png(int size);

// The driver's three icons (small, medium, large).
void set_printer_icons(pappl_pr_driver_data_t* data);
