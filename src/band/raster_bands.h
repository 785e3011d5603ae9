// Pages of 1-bit rows at 180 x 180 dpi (from a raster: CUPS, PWG or Apple raster, or a
// picture) printed on the 24-pin printer as the same bit-image bands the fax path sends:
// 24 rows to a band, one row per pin, top row on the top pin. A band without dots is not
// sent; the paper is moved past such bands with ESC J before the next band that has dots,
// and each page ends with FF. Nothing goes out wider than the carriage.
//
// The printer is opened and closed by the caller (prn_attach, prn_open, prn_close), so a
// job of several pages sends ESC @ and ESC 3 24 once. Uses the run's job record, band and
// raster place; the run is looked at for a stop after each band sent, as the fax path's
// is, and once it has ended nothing more is sent (the caller feeds the page out).
#pragma once

#include <cstdint>

#include "printer/print_run.h"

// Starts a page whose rows are width_dots wide, on a carriage of carriage_dots (1 to the
// band's 2432 columns; dots right of it are dropped). Clears the band.
void begin_raster_page(PrintRun& run, int width_dots, int carriage_dots);

// One row of the page: (width_dots + 7) / 8 bytes, most significant bit first, 1 for a
// black dot. Prints the band once its 24 rows are in.
void put_raster_row(PrintRun& run, const std::uint8_t* row);

// Prints what the band holds and feeds the page out with FF. Blank rows still pending at
// the page's end are not fed: the form feed takes the paper past them.
void end_raster_page(PrintRun& run);
