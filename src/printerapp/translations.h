// The application's own words in German, French and Spanish, for its own pages
// (printer_page.h, the Add Printer page), in the browser's language (Accept-Language),
// English otherwise. Words PAPPL's pages use too ("Jobs", "Print Test Page") are PAPPL's
// translations. PAPPL 1.3's strings resources are not used: each Get-Printer-Attributes
// then adds printer-strings-languages-supported to the printer's attributes once more,
// which IPP clients refuse as a duplicate and which grows without end.
#pragma once

#include <pappl/pappl.h>

// A page's words in its client's language.
class PageWords {
public:
    // Reads the browser's language: before the page answers, which clears the request's
    // fields.
    explicit PageWords(pappl_client_t* client);
    // The words for english: ours, PAPPL's, or english itself.
    const char* operator()(const char* english) const;

    enum class Language { english, german, french, spanish };

private:
    pappl_client_t* client_;
    Language language_;
};
