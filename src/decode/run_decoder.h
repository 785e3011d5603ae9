// Turns the pending bit text into runs, line ends and page ends.
#pragma once

// Consumes every whole code and EOL from the bit text, calling put_run, end_of_line
// and end_of_page. Leaves at most 12 characters pending (at most 11 when they are all
// zeros), moved to the start of the bit text. With 13 or more characters pending that
// match no code of the current colour, prints the code-error message and ends the run.
void decode_bits();
