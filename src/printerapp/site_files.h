// The site's own files, sent whole on every request and never answered "304 Not
// Modified": PAPPL 1.3 sends that answer with a body ("304 - Not Modified"), which a
// browser reads as the start of the next answer on the same connection, so that the
// image or style sheet it asks for next fails to load. A file sent by a callback of our
// own has no Last-Modified date, and so no browser asks whether it changed: the style
// sheet, the site's favicon, navigation icon and printer icon, and the printers' icons
// are sent so.
#pragma once

#include <pappl/pappl.h>

// The style sheet's text (site_style.cc).
extern const char kSiteStyle[];

// The style sheet and the site's icons; before the system runs, so that PAPPL's own stay
// unused.
void add_site_files(pappl_system_t* system);

// The printers' icons (icons.h), in place of those PAPPL added as it made them; for the
// printers of the saved state, before the system runs. A resource cannot be changed
// while the system runs: PAPPL frees a resource that is removed while a client may be
// sending it. A printer added while the server runs has PAPPL's icons until the server
// starts again; the printer's own page shows the site's copy of the icon (kPrinterIcon).
void replace_icons_of_printers(pappl_system_t* system);

// The path of the site's copy of the printers' icon, 128 dots.
constexpr const char* kPrinterIcon = "/printer-icon.png";
