// make_ppd: writes the PPD of the 24-pin ESC/P queue, pixout-escp24.ppd, from the carriage
// table (common/carriages.h), as the build does:
//
//   make_ppd OUT.ppd
//
// PixoutCarriage offers the carriages, PageSize every size either takes, each at its
// PWG size as libcups knows it, and constraints keep a carriage from the sizes it has no
// room for. A size wider than its carriage prints ends the build (exit status 1), as does
// a file that cannot be written.
#include <cups/cups.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/carriages.h"

namespace {

// The printed area: a quarter inch from either side, half an inch from the top and the
// bottom. Raster pages begin at its top left corner, so a page the narrow carriage takes
// is at most its 8 inches wide.
constexpr int kSideMargin = 18;  // points
constexpr int kEndMargin = 36;

constexpr const char* kHead = R"PPD(*PPD-Adobe: "4.3"
*% A queue for 24-pin ESC/P dot-matrix printers at 180 dpi. Fax data files go through
*% pixout's own printing path: the printer gets exactly the bytes that
*% "pixout FILE MAXPRT" sends, MAXPRT being the carriage chosen below. Every other
*% document (PDF, text, images, banner pages) reaches rastertoescp24 as CUPS raster
*% from the print system's own filters, and prints as the same bit-image bands.
*% Written by make_ppd from pixout's carriage table when pixout is built.
*FormatVersion: "4.3"
*FileVersion: "1.2.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PIXOUT24.PPD"
*Manufacturer: "Generic"
*Product: "(24-pin ESC/P printer)"
*ModelName: "Generic 24-pin ESC/P printer pixout"
*ShortNickName: "24-pin ESC/P, pixout"
*% The NickName is the banner page's make-and-model line: short enough to fit a letter page.
*NickName: "Generic 24-pin ESC/P (Epson LQ), pixout"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsModelNumber: 0
*cupsManualCopies: True
*cupsFilter2: "application/x-velmora-fax application/vnd.cups-raw 0 velmoratoescp"
*cupsFilter2: "application/vnd.cups-raster application/vnd.cups-raw 50 rastertoescp24"
)PPD";

constexpr const char* kTail = R"PPD(
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 180dpi
*Resolution 180dpi/180 dpi: "<</HWResolution[180 180]>>setpagedevice"
*CloseUI: *Resolution

*% The raster that rastertoescp24 takes: black dots, halftoned by the renderer, or
*% grey levels, which the filter dithers.
*OpenUI *ColorModel/Output: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: Black
*ColorModel Black/Black and white: "<</cupsColorOrder 0/cupsColorSpace 3/cupsBitsPerColor 1>>setpagedevice"
*ColorModel Gray/Grey levels, dithered: "<</cupsColorOrder 0/cupsColorSpace 18/cupsBitsPerColor 8>>setpagedevice"
*CloseUI: *ColorModel

*DefaultFont: Courier
*Font Courier: Standard "(001.004)" Standard ROM
)PPD";

// A size as the PPD gives it: CUPS's PPD name and whole points.
struct PaperSize {
    std::string name, label;
    int width = 0, length = 0;
};

int points(int hundredths_of_mm) { return static_cast<int>(std::lround(hundredths_of_mm * 72.0 / 2540.0)); }

bool size_of(const Medium& m, PaperSize& size) {
    const pwg_media_t* pwg = pwgMediaForPWG(m.pwg);
    if (pwg == nullptr || pwg->ppd == nullptr) {
        std::fprintf(stderr, "make_ppd: %s is no paper size libcups knows by a PPD name\n", m.pwg);
        return false;
    }
    size = {pwg->ppd, m.label, points(pwg->width), points(pwg->length)};
    return true;
}

bool carriage_takes(const Carriage& c, const Medium& m) {
    for (const Medium& taken : c.media)
        if (&taken == &m) return true;
    return false;
}

// Whether the carriage prints the whole width of each size it takes.
bool media_fit(const Carriage& c) {
    for (const Medium& m : c.media) {
        PaperSize size;
        if (!size_of(m, size)) return false;
        if ((size.width - 2 * kSideMargin) * kPrinterDotsPerInch > c.dots * 72) {
            std::fprintf(stderr, "make_ppd: %s is wider than the %s carriage prints\n", m.pwg, c.width);
            return false;
        }
    }
    return true;
}

void write_carriages(std::FILE* out) {
    std::fprintf(out, "\n*OpenUI *PixoutCarriage/Carriage: PickOne\n*OrderDependency: 10 AnySetup *PixoutCarriage\n");
    std::fprintf(out, "*DefaultPixoutCarriage: %s\n", kCarriages[0].choice);
    for (const Carriage& c : kCarriages) std::fprintf(out, "*PixoutCarriage %s/%s (%d dots): \"\"\n", c.choice, c.inches, c.dots);
    std::fprintf(out, "*CloseUI: *PixoutCarriage\n");
}

void write_size_option(std::FILE* out, const char* keyword) {
    PaperSize size;
    std::fprintf(out, "\n*OpenUI *%s/Paper: PickOne\n*OrderDependency: 20 AnySetup *%s\n", keyword, keyword);
    size_of(kCarriages[0].media[0], size);
    std::fprintf(out, "*Default%s: %s\n", keyword, size.name.c_str());
    for (const Medium& m : kMedia) {
        size_of(m, size);
        std::fprintf(out, "*%s %s/%s: \"\"\n", keyword, size.name.c_str(), size.label.c_str());
    }
    std::fprintf(out, "*CloseUI: *%s\n", keyword);
}

void write_areas(std::FILE* out) {
    PaperSize size;
    size_of(kCarriages[0].media[0], size);
    std::fprintf(out, "\n*DefaultImageableArea: %s\n", size.name.c_str());
    for (const Medium& m : kMedia) {
        size_of(m, size);
        std::fprintf(out, "*ImageableArea %s/%s: \"%d %d %d %d\"\n", size.name.c_str(), size.label.c_str(), kSideMargin,
                     kEndMargin, size.width - kSideMargin, size.length - kEndMargin);
    }
    size_of(kCarriages[0].media[0], size);
    std::fprintf(out, "\n*DefaultPaperDimension: %s\n", size.name.c_str());
    for (const Medium& m : kMedia) {
        size_of(m, size);
        std::fprintf(out, "*PaperDimension %s/%s: \"%d %d\"\n", size.name.c_str(), size.label.c_str(), size.width,
                     size.length);
    }
}

// A PPD has one list of sizes for every carriage: each carriage is kept from the sizes
// it does not take, both ways, for the page size and the page region.
void write_constraints(std::FILE* out) {
    std::fprintf(out, "\n*%% The sizes a carriage has no room for.\n");
    for (const Carriage& c : kCarriages) {
        for (const Medium& m : kMedia) {
            if (carriage_takes(c, m)) continue;
            PaperSize size;
            size_of(m, size);
            for (const char* keyword : {"PageSize", "PageRegion"}) {
                std::fprintf(out, "*UIConstraints: *PixoutCarriage %s *%s %s\n", c.choice, keyword, size.name.c_str());
                std::fprintf(out, "*UIConstraints: *%s %s *PixoutCarriage %s\n", keyword, size.name.c_str(), c.choice);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ppd OUT.ppd\n");
        return 1;
    }
    PaperSize size;
    for (const Medium& m : kMedia)
        if (!size_of(m, size)) return 1;
    for (const Carriage& c : kCarriages)
        if (!media_fit(c)) return 1;
    // Written beside, then renamed: a build stopped halfway leaves no half PPD.
    const std::string written = std::string(argv[1]) + ".new";
    std::FILE* out = std::fopen(written.c_str(), "w");
    if (out == nullptr) {
        std::perror(written.c_str());
        return 1;
    }
    std::fputs(kHead, out);
    write_carriages(out);
    write_size_option(out, "PageSize");
    write_size_option(out, "PageRegion");
    write_areas(out);
    write_constraints(out);
    std::fputs(kTail, out);
    const bool written_whole = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written_whole || std::rename(written.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(written.c_str());
        return 1;
    }
    return 0;
}
