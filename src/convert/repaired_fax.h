// A damaged fax data file made whole for a printer: its pages as pixconv repairs them
// (see fax_pages.h), written back as a fax data file that pixout's own print path
// prints without a code error. Undamaged files are left to be printed as they are.
#pragma once

#include <cstdio>
#include <string>

#include "convert/fax_pages.h"

struct RepairResult {
    std::string failure;          // why the file could not be read or the repair written, naming it; "" when fine
    int pages = 0;
    long long damaged_lines = 0;  // 0: nothing was written, the file prints as it is
};

// Reads the fax data file open as in (named name in the failure), from its current
// position (the header first), saying each repair and whatever else is worth knowing through report as
// read_fax_pages does. When a line is damaged, writes to out_fd, from offset 0, a fax
// data file of the repaired pages: the same header, then per page each row in MH code
// with an EOL before it, and return-to-control (six EOLs) after a page the data ended
// with a page end. in is read twice, so it must be seekable; it is left at its end.
RepairResult repair_fax_file(std::FILE* in, const std::string& name, int out_fd, const Reporter& report);
