/*
 * Runs command-line tools on a document and turns their results into bitmaps, sizes or byte
 * counts. Page images pass through PBM files in a temporary folder and come back by read_pbm; the
 * other results are parsed from the tools' printed text. pdf_page_images joins both ways, matching
 * the rows of a listing with the images from pdf_images by position.
 */
#include "support/document_pages.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/run_program.h"
#include "support/temp_folder.h"

Bitmap g3topbm_page(const Bytes& code) {
    TempFolder folder;
    write_file(folder.path() + "/page.g3", code);
    // The redirection creates page.pbm even when g3topbm writes nothing, and read_pbm then throws
    // on the empty file.
    ProgramResult r = run_program("sh", {"-c", "g3topbm -reversebits page.g3 > page.pbm 2>/dev/null"}, {}, folder.path());
    return read_pbm(folder.path() + "/page.pbm");
}

std::vector<Bitmap> pdf_images(const std::string& path) {
    TempFolder folder;
    ProgramResult r = run_program("pdfimages", {path, folder.path() + "/img"});
    if (r.status != 0) throw std::runtime_error("pdfimages: " + r.err);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.push_back(entry.path());
    // A directory is listed in no set order. The numbers in pdfimages' names are padded with
    // zeros, so sorting restores the image order: img-002 comes before img-010.
    std::sort(names.begin(), names.end());
    std::vector<Bitmap> pages;
    for (const auto& name : names) pages.push_back(read_pbm(name));
    return pages;
}

std::vector<Bitmap> pdf_page_images(const std::string& path) {
    ProgramResult list = run_program("pdfimages", {"-list", path});
    if (list.status != 0) throw std::runtime_error("pdfimages: " + list.err);
    std::vector<Bitmap> images = pdf_images(path), pages;
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the heading and its rule
    for (std::size_t i = 0; std::getline(lines, line) && i < images.size(); ++i) {
        // The first column is the page number; stoul skips the blanks before it and stops at the
        // blank after it.
        const std::size_t page = std::stoul(line);
        const Bitmap& strip = images[i];
        // Page numbers start at 1. A page without images that comes before one with images keeps
        // an empty 0 x 0 bitmap, so later pages stay at their own index.
        if (pages.size() < page) pages.resize(page);
        Bitmap& to = pages[page - 1];
        if (to.height == 0) {
            to = strip;
        } else {  // the strips of a page are as wide as it
            if (strip.width != to.width) throw std::runtime_error("strips of different widths on page " + std::to_string(page));
            // Rows lie one after another without padding, so at equal width appending the dots
            // stacks the strips: after a strip 100 rows high, row 0 of the next becomes row 100.
            to.dots.insert(to.dots.end(), strip.dots.begin(), strip.dots.end());
            to.height += strip.height;
        }
    }
    return pages;
}

long long pdf_image_bytes(const std::string& path) {
    ProgramResult list = run_program("pdfimages", {"-list", path});
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    long long bytes = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        // Each turn overwrites field, so the loop ends with the eleventh column in it.
        for (int i = 0; i < 11 && fields >> field; ++i) {}  // the object ID is the eleventh column
        ProgramResult raw = run_program("qpdf", {"--show-object=" + field, "--raw-stream-data", path});
        if (raw.status != 0) throw std::runtime_error("qpdf: " + raw.err);
        bytes += static_cast<long long>(raw.out.size());
    }
    return bytes;
}

std::vector<Bitmap> tiff_pages(const std::string& path) {
    TempFolder folder;
    std::vector<Bitmap> pages;
    // tiffcp takes "file,k" as page k, counted from 0. The first number it refuses ends the loop,
    // so a file it cannot read at all gives an empty list.
    for (int k = 0;; ++k) {
        std::string one = folder.path() + "/page" + std::to_string(k) + ".tif";
        if (run_program("tiffcp", {path + "," + std::to_string(k), one}).status != 0) break;
        ProgramResult r = run_program("sh", {"-c", "tifftopnm page" + std::to_string(k) + ".tif > page.pbm"}, {}, folder.path());
        if (r.status != 0) throw std::runtime_error("tifftopnm: " + r.err);
        pages.push_back(read_pbm(folder.path() + "/page.pbm"));
    }
    return pages;
}

std::string tiffinfo(const std::string& path) { return run_program("tiffinfo", {path}).out; }

std::vector<std::string> pdf_page_sizes(const std::string& path) {
    ProgramResult r = run_program("pdfinfo", {"-f", "1", "-l", "100000", path});
    std::vector<std::string> sizes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // With a page range pdfinfo prints lines such as "Page    1 size:  595 x 842 pts (A4)".
        // The search text is 7 characters long; the padding after it is skipped and the text up to
        // " pts" kept, here "595 x 842".
        std::size_t at = line.find(" size: ");
        if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
        std::size_t start = line.find_first_not_of(' ', at + 7);
        sizes.push_back(line.substr(start, line.find(" pts", start) - start));
    }
    return sizes;
}
