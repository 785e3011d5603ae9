// The application's own words in German, French and Spanish, in PAPPL's strings format,
// merged into PAPPL's own for each language: its pages (printer_page.h, the Add Printer
// page) ask for them by their English text, and a browser gets the language it asks
// for (Accept-Language), English otherwise. Words PAPPL's pages use too ("Jobs", "Print
// Test Page") are PAPPL's translations, which come first.
#pragma once

#include <pappl/pappl.h>

// Before the system runs.
void add_translations(pappl_system_t* system);
