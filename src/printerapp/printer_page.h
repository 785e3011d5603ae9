// Each printer's home page, in place of PAPPL 1.3's: the printer's state with its reasons
// (offline, out of paper), buttons for its test page and to identify it, pause and
// resume for whom PAPPL's web authorization lets in, and its latest jobs with, for each
// one that did not complete, why (its job-state-message), which PAPPL's page leaves out.
// On a server that authenticates, the page shows jobs by number only: the names and
// owners are on the Jobs page, for administrators.
#pragma once

#include <pappl/pappl.h>

// Puts the page in place of PAPPL's for the printer (PAPPL keeps the first page it is
// given for a path, and adds its own before or after this, as versions differ).
void use_printer_page(pappl_printer_t* printer, bool names_withheld);
