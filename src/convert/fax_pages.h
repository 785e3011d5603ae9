// A fax data file read as pages at its own resolution, with damaged data rescued: the
// same header and code stream the printer reads, through the same decoder, but the runs
// go into a page raster, and a code that is in neither table no longer ends the run.
//
// Pages and lines: a line is what lies between two EOLs (the runs before a file's first
// EOL make one too); EOLs with nothing between them make no line, so the rest of a
// return-to-control adds nothing to the next page; two EOLs in a row end the page. No
// 16-bit counter limits a page: a file without page ends is one page, however long.
// Widths: a page is as wide as most of its whole lines at least a dot wide (in a tie the
// header's width, else the wider; the header's when there are none), whatever the
// header says: a page whose lines all agree on another width (Ghostscript's US-letter
// files have 1734 dots) keeps it, and that is said. A line of another width than its
// page's is damaged: cut, or widened with white, to the page's width. The width is
// known only at the page's end, when the rows are already in the raster, so the raster
// keeps them as wide as the widest and cuts them as they are read.
//
// Damage: at a code in neither table the line is damaged; decoding resumes at the first
// EOL its codes took, if any, else at the next EOL, and the damaged line becomes a copy
// of the line above (white at a page's top).
// An EOL that damage has made into other bits would make one line of two: where a line's
// codes make a whole line (the width most of the page's lines have so far) and go on
// after bits that differ from an EOL in a few places, the line ends there, whole, and the
// next is read from after them; it is damage, reported, though no row is lost. Where the
// damage took the line's last codes too, the next line is found by its codes making a
// whole line up to its EOL, and the damaged line is repaired.
// A line that runs past kMaxLineDots is damaged too, and so is a last line that the data
// cuts inside a code. Each run of damaged lines is reported once.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "common/page_geometry.h"
#include "convert/page_raster.h"

// Past this a line is taken for damage: over 80 inches of fax line.
constexpr int kMaxLineDots = 16384;

// What is known of a page once it is complete.
struct PageFacts {
    int number = 0;         // from 1
    int width = 0;          // dots: the width most of its lines have
    int header_width = 0;   // dots, as the header gives them
    long long lines = 0;
    int xdpi = kFaxDotsPerInch;
    int ydpi = kFineLinesPerInch;  // or kNormalLinesPerInch
    long long damaged_lines = 0;
    long long longest_damage = 0;   // the most damaged lines in a row
    bool ended_by_page_end = true;  // false when the data ended first
};

// Where complete pages go.
class PageConsumer {
public:
    virtual ~PageConsumer() = default;
    // Whether the page is to be kept (its rows are not kept otherwise).
    virtual bool wants(int page_number) const = 0;
    // A complete page; its raster holds the rows when wants() said so. "" or why it
    // could not be taken, which ends the document.
    [[nodiscard]] virtual std::string take_page(const PageFacts& facts, PageRaster& raster) = 0;
};

// What one file gave.
struct DocumentResult {
    std::string failure;  // why it could not be read or converted, naming the file; empty when it was
    int pages = 0;
    long long damaged_lines = 0;
};

// A line about the document for the user, such as a run of damaged lines.
using Reporter = std::function<void(const std::string& message)>;

// Reads file (the whole fax data file, header first; name names it in the failure),
// handing each page to consumer and each thing worth knowing to report.
DocumentResult read_fax_pages(std::FILE* file, const std::string& name, PageConsumer& consumer, const Reporter& report);
