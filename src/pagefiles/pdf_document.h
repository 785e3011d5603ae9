// One PDF file of 1-bit page images, written with libharu, for every program that makes
// a PDF. Each page is exactly its image: dots x 72 / dpi points each way, the image at
// its own resolution, stored losslessly in CCITT G4 or Flate, whichever a look at the
// pixels says stores them smaller, encoded once.
//
// A page longer or wider than the 200 inches a PDF page may be goes on over several PDF
// pages: every part but the last is exactly 200 inches, the last holds the rest, and
// parts across come before the next parts down. A PDF page is at least 3 points (1/24
// inch) each way, as PDF asks; a smaller image sits at its own size in its top left
// corner, the rest white. A page's image is stored in strips of at most kStripBytes of
// pixels, so that memory stays bounded whatever the page; the code chosen for each
// strip, and each finished page's drawing instructions, wait in an unnamed temporary
// file until their section is written.
//
// libharu keeps every object in memory until it saves the document (about 10 KB a
// page), so the file is written in sections of pages, as a PDF's incremental updates
// are: each section's pages, images and node of the page tree with their own
// cross-reference section and trailer, written by libharu and then freed. The catalog,
// the root of the page tree (one kid per section), the metadata and the output intent
// are made first, so that they keep the first numbers, and close the file. libharu
// counts the file's bytes in 32 bits: a document that would pass 4 GB fails, with a
// message, as does one of more objects than a PDF may have (8,388,607, some 1.6 million
// pages).
//
// The file follows PDF/A-1b's rules: XMP metadata identifying it as such, a grey output
// intent from an ICC profile, a document ID, no transparency, no encryption. The same
// pages, title and SOURCE_DATE_EPOCH give the same bytes: the dates come only from
// SOURCE_DATE_EPOCH (without it the file has none), and the ID is a digest of the title
// and the pages' code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pagefiles/pdf_text_layer.h"
#include "pagefiles/row_files.h"

struct _HPDF_Doc_Rec;
struct _HPDF_Dict_Rec;
struct _HPDF_Stream_Rec;
struct _HPDF_Xref_Rec;
struct _HPDF_Null_Rec;
struct HPDF_MD5Context;
struct z_stream_s;

// The title of a document made from the file at path: its name without its folders,
// "standard input" for "-".
std::string document_title(const std::string& path);

class PdfDocument {
public:
    // The longest and widest PDF page, in inches, and the smallest, in points.
    static constexpr int kLongestInches = 200;
    static constexpr double kSmallestPoints = 3.0;
    // Pixels of one stored strip at most, in bytes.
    static constexpr std::size_t kStripBytes = 2u << 20;

    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Starts an empty document; title names what it shows, creator the program that
    // made it. The file is written to fd (which the caller keeps) as its pages come, or
    // with fd -1 to a temporary file, copied to write_to's at the end. "" or why it
    // could not be started.
    [[nodiscard]] std::string start(const std::string& title, const std::string& creator, int fd = -1);
    // Adds a page of width dots by height rows at xdpi x ydpi, reading its rows from the
    // top, each (width + 7) / 8 bytes, the leftmost dot in the first byte's high bit, 1 for
    // black. "" or why not.
    [[nodiscard]] std::string add_page(RowSource& rows, int width, long long height, int xdpi, int ydpi);
    // Completes the document, on start's fd or else on fd (which the caller keeps); "" or
    // why not.
    [[nodiscard]] std::string write_to(int fd);

    // What of the page added a PDF page shows: from its row first_row and its dot
    // first_dot, rows rows of dots dots, each dot dot_points wide and row_points high, on
    // a PDF page page_height points high (the image at its top).
    struct PagePart {
        long long first_row;
        int first_dot;
        int rows;
        int dots;
        double dot_points;
        double row_points;
        double page_height;
        int section;  // which section of the file the page is in: its objects die with it
    };
    // More to draw on each PDF page after its image (an invisible text layer), with
    // libharu's page functions; what it makes belongs to the page's section and is freed
    // with it, fonts too. "" or why not, which fails the page.
    using PageDrawing = std::function<std::string(_HPDF_Doc_Rec* pdf, _HPDF_Dict_Rec* page, const PagePart& part)>;
    void draw_after_images(PageDrawing drawing) { after_images_ = std::move(drawing); }
    // Words to lay invisibly over the pages' images: the layer's words of the moment are
    // drawn on each page added (nullptr: none, the default). The caller keeps the layer.
    void set_text_layer(PdfTextLayer* layer);

    // How many PDF pages a page of this size takes.
    static long long pdf_pages_for(int width, long long height, int xdpi, int ydpi);

    // Where a stored strip's code waits, for the library to read back when it writes.
    struct Stored {
        int fd;
        long long offset;
        std::uint32_t size;
        std::uint32_t read = 0;
    };
    // Where the library's output goes: gathered, then to the file a chunk at a time.
    struct Output {
        int fd = -1;
        int error = 0;  // errno of the first failed write
        std::vector<std::uint8_t> pending;
        bool put(const std::uint8_t* data, std::size_t size);
        bool flush();
    };

private:
    enum class Code { G4, Flate };
    [[nodiscard]] std::string add_document_objects();
    [[nodiscard]] std::string set_information_title();
    [[nodiscard]] std::string add_part(RowSource& rows, int width, long long first_row, int rows_here, int xdpi, int ydpi);
    [[nodiscard]] std::string new_page(_HPDF_Dict_Rec*& page);
    [[nodiscard]] std::string set_exact_media_box(_HPDF_Dict_Rec* page, const std::string& width, const std::string& height);
    [[nodiscard]] std::string write_section();
    void drop_section();
    void read_strip(RowSource& rows, int width, int count);
    const std::uint8_t* tile_of(std::size_t stride, int first, int dots, int count, std::size_t& tile_stride);
    [[nodiscard]] std::string store_strip(const std::uint8_t* bits, int width, int rows, std::size_t stride,
                                          _HPDF_Dict_Rec*& image);
    bool deflates_smaller(const std::uint8_t* bits, int rows, std::size_t stride);
    // The size of the pixels' Flate code at zlib's best, made in code_; 0 when zlib fails.
    std::size_t deflate_strip(const std::uint8_t* bits, std::size_t size);
    _HPDF_Stream_Rec* stored_stream(const std::uint8_t* data, std::size_t size, std::string& failed);
    [[nodiscard]] std::string store_contents(_HPDF_Dict_Rec* page);
    [[nodiscard]] std::string keep_code(_HPDF_Dict_Rec* image, Code code, const std::uint8_t* data, std::size_t size);
    [[nodiscard]] std::string add_identity();
    void fill_identity();
    [[nodiscard]] std::string fill_page_tree();
    void free_stand_ins();
    [[nodiscard]] std::string copy_output_to(int fd);
    [[nodiscard]] std::string add_output_intent();
    std::string failure(const std::string& what) const;

    _HPDF_Doc_Rec* pdf_ = nullptr;
    std::string error_;             // the library's last error, said by its handler
    std::string title_;
    int spill_fd_ = -1;
    long long spilled_ = 0;
    std::deque<Stored> stored_;     // one per strip; the library holds pointers to them
    std::unique_ptr<std::uint8_t[]> strip_;  // one strip's pixels across the whole page
    std::unique_ptr<std::uint8_t[]> tile_;   // the part of it one PDF page across shows
    std::vector<std::uint8_t> code_;         // a strip's Flate or G4 code
    std::vector<std::uint8_t> contents_;     // a page's drawing instructions, on their way out
    std::unique_ptr<z_stream_s> deflater_;  // set up once, reset for each strip
    std::unique_ptr<std::uint32_t[]> recent_;  // the last place of each inked word seen, by its hash
    std::unique_ptr<HPDF_MD5Context> digest_;  // of the title and everything stored so far
    Output output_;
    bool own_output_ = false;       // output_.fd is a temporary file of ours
    _HPDF_Xref_Rec* document_xref_ = nullptr;  // the catalog, the page tree's root, the metadata
    std::uint32_t next_object_ = 0;            // the number of the next section's first object
    _HPDF_Xref_Rec* section_ = nullptr;        // the pages being made and their objects
    _HPDF_Dict_Rec* section_node_ = nullptr;   // their node of the page tree
    int section_pages_ = 0;
    long long pdf_pages_ = 0;
    std::vector<std::uint32_t> sections_;      // each written section's node
    std::uint32_t last_xref_ = 0;              // where the last section's cross-references are
    std::vector<_HPDF_Null_Rec*> stand_ins_;
    std::vector<_HPDF_Dict_Rec*> part_pages_;  // the PDF pages across of the part being drawn
    PageDrawing after_images_;
};
