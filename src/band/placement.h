// Places the decoder's runs, line ends and page ends on the band, merging fax lines
// into pin rows when reducing, and prints bands as they fill.
#pragma once

#include <cstdint>

// One run of run dots (0 to 2560) in color (0 white, 1 black) on the current line.
// Black paints dot_mask into the columns it covers that lie inside the band.
void put_run(std::int16_t color, std::int16_t run);
// One EOL: next line, band printed when the (scaled) line enters a new band.
void end_of_line();
// The second EOL in a row: prints the rest of the band, feeds the page out.
void end_of_page();
// Announces the next page and clears the band.
void start_page();
