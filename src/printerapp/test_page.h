// The printer's test page: the carriage and paper it prints for, a line at every edge of
// the printable area, a ruler in tenths of an inch along the top and left, and a grey
// ramp from white to black in tenths. It is drawn for the job's printer and paper when
// it prints: what is sent for it (from the printer's web page, or `pixout-printer-app
// testpage`) is only a request, a one-dot PNG whose text chunk asks for it, which the
// PNG filter recognises, so that the sub-command need not know the printer.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "common/carriages.h"
#include "printerapp/picture_rows.h"

// The request's bytes, as libpng writes them.
std::vector<unsigned char> test_page_request();
// Whether the file, from its start, is the request; the file is left at its start.
bool is_test_page_request(std::FILE* file);
// Where this process writes the request: a file of its own in the temporary folder.
std::string test_page_request_path();
// Writes the request to path (through a file beside it, renamed into place); false with
// failure set.
bool write_test_page_request(const std::string& path, std::string& failure);

// The test page's rows for the carriage, as large as the printable area of the paper
// (dots at 180 dpi), 180 pixels per inch; paper names the paper and its margins on the
// page.
std::unique_ptr<PictureRows> test_page_rows(const Carriage& carriage, int width, int height, const std::string& paper);

// The driver's test page callback (the web page's Print Test Page): the request's path
// in the server's temporary folder, nullptr when it cannot be written.
const char* test_page_file(pappl_printer_t* printer, char* buffer, std::size_t size);
