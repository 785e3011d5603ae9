#include "pagefiles/pdf_document.h"

#include <hpdf.h>
#include <hpdf_pdfa.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/temporary_file.h"
#include "common/utf8.h"

#ifndef PIXOUT_GREY_PROFILE
#error "the build gives PIXOUT_GREY_PROFILE as the grey ICC profile the output intent embeds"
#endif

namespace {

// libharu keeps sizes and offsets in 32 bits: the file must stay below 4 GiB.
constexpr long long kLargestCode = 4'000'000'000LL;
constexpr std::size_t kOutputChunk = 1u << 16;
// PDF pages per section of the file: what libharu holds of them (about 10 KB each)
// stays below 5 MB.
constexpr int kPagesPerSection = 500;
// The most indirect objects a PDF may have.
constexpr HPDF_UINT32 kMostObjects = 8'388'607;

void on_library_error(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
    char text[80];
    std::snprintf(text, sizeof text, "PDF library error %04X (%u)", static_cast<unsigned>(error),
                  static_cast<unsigned>(detail));
    *static_cast<std::string*>(user) = text;
}

// The stored code of one strip, read back by the library as it writes the file.
HPDF_STATUS read_stored(HPDF_Stream stream, HPDF_BYTE* data, HPDF_UINT* size) {
    auto* stored = static_cast<PdfDocument::Stored*>(stream->attr);
    const HPDF_UINT n = std::min<HPDF_UINT>(*size, stored->size - stored->read);
    if (!read_all_at(stored->fd, data, n, stored->offset + stored->read)) {
        *size = 0;
        return HPDF_SetError(stream->error, HPDF_FILE_IO_ERROR, static_cast<HPDF_STATUS>(errno));
    }
    stored->read += n;
    *size = n;
    return stored->read == stored->size ? HPDF_STREAM_EOF : HPDF_OK;
}

HPDF_STATUS seek_stored(HPDF_Stream stream, HPDF_INT position, HPDF_WhenceMode mode) {
    auto* stored = static_cast<PdfDocument::Stored*>(stream->attr);
    long long to = mode == HPDF_SEEK_SET ? position : mode == HPDF_SEEK_CUR ? stored->read + position : stored->size + position;
    if (to < 0 || to > stored->size) return HPDF_SetError(stream->error, HPDF_FILE_IO_ERROR, 0);
    stored->read = static_cast<std::uint32_t>(to);
    return HPDF_OK;
}

HPDF_INT32 tell_stored(HPDF_Stream stream) {
    return static_cast<HPDF_INT32>(static_cast<PdfDocument::Stored*>(stream->attr)->read);
}

HPDF_UINT32 size_of_stored(HPDF_Stream stream) { return static_cast<PdfDocument::Stored*>(stream->attr)->size; }

HPDF_STATUS write_output(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT size) {
    auto* output = static_cast<PdfDocument::Output*>(stream->attr);
    if (output->put(data, size)) return HPDF_OK;
    return HPDF_SetError(stream->error, HPDF_FILE_IO_ERROR, static_cast<HPDF_STATUS>(output->error));
}

// The characters of UTF-8 text; each byte that does not begin a well-formed character,
// and each control character (which XML cannot hold), is U+FFFD.
std::u32string characters_of(const std::string& text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = utf8_character_at(text, at, c);
        if (length == 0) {
            out += U'\uFFFD';
            ++at;
            continue;
        }
        out += c < 0x20 || c == 0x7F ? U'\uFFFD' : c;
        at += length;
    }
    return out;
}

std::string utf8_of(const std::u32string& characters) {
    std::string out;
    for (char32_t c : characters) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text as XML element content: &, < and > as their entities.
std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// The characters as a PDF text string in UTF-16BE, its byte order mark first.
std::vector<HPDF_BYTE> utf16_of(const std::u32string& characters) {
    std::vector<HPDF_BYTE> out{0xFE, 0xFF};
    auto put = [&out](char32_t unit) {
        out.push_back(static_cast<HPDF_BYTE>(unit >> 8));
        out.push_back(static_cast<HPDF_BYTE>(unit & 0xFF));
    };
    for (char32_t c : characters) {
        if (c < 0x10000) {
            put(c);
        } else {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// SOURCE_DATE_EPOCH as a UTC date, when it is set to a number of seconds (up to the
// year 9999). UTC is written +00'00': libharu 2.3's XMP dates know no Z.
bool date_from_environment(HPDF_Date& date) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || seconds < 0 || seconds > 253402300799LL) return false;
    const auto when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc) == nullptr) return false;
    date = HPDF_Date{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, '+', 0, 0};
    return true;
}

// The filter of an image whose code was deflated here: libharu names only the filters
// it applies itself as it writes.
HPDF_STATUS say_flate_filter(HPDF_Dict, HPDF_Stream stream) { return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012"); }

// The last trailer's /Size counts the objects of every section, not only of the
// document's own (which libharu writes there); attr holds that count.
HPDF_STATUS size_of_all_sections(HPDF_Dict trailer) {
    return HPDF_Dict_AddNumber(trailer, "Size", static_cast<HPDF_INT32>(*static_cast<HPDF_UINT32*>(trailer->attr)));
}

// A page's box as the page dictionary says it: libharu holds boxes in single precision
// (722.82355 for 2048 dots at 204 dpi, which a viewer at 204 dpi draws 2,049 dots wide),
// so its own box is kept but not written, and this one, exact to six decimals, written
// in its place from the text kept (not written either) under kExactBox.
constexpr char kExactBox[] = "ExactMediaBox";

HPDF_STATUS write_exact_media_box(HPDF_Dict page, HPDF_Stream stream) {
    auto* box = static_cast<HPDF_Binary>(HPDF_Dict_GetItem(page, kExactBox, HPDF_OCLASS_BINARY));
    if (box == nullptr) return HPDF_SetError(page->error, HPDF_PAGE_CANNOT_FIND_OBJECT, 0);
    HPDF_STATUS status = HPDF_Stream_WriteStr(stream, "/MediaBox ");
    if (status == HPDF_OK) status = HPDF_Stream_Write(stream, HPDF_Binary_GetValue(box), HPDF_Binary_GetLen(box));
    return status == HPDF_OK ? HPDF_Stream_WriteStr(stream, "\012") : status;
}

// dots x 72 / dpi points, at least PdfDocument::kSmallestPoints, the decimals cut (never
// rounded up) at six: a viewer at dpi draws the box dots wide, not one more.
std::string points_of(long long dots, int dpi) {
    const long long smallest = static_cast<long long>(PdfDocument::kSmallestPoints);
    const long long numerator = std::max(dots * 72, smallest * dpi);
    const long long millionths = numerator % dpi * 1'000'000 / dpi;
    std::string text = std::to_string(numerator / dpi);
    if (millionths != 0) {
        char decimals[24];
        std::snprintf(decimals, sizeof decimals, ".%06lld", millionths);
        text += decimals;
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

// The bits set in x.
std::size_t changes_in(std::uint32_t x) { return static_cast<std::size_t>(std::popcount(x)); }

// The last byte of a row keeps only the bits of its width.
void clear_past_width(std::uint8_t* row, int width) {
    if (width % 8 != 0) row[(width - 1) / 8] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
}

}  // namespace

std::string document_title(const std::string& path) {
    if (path == "-") return "standard input";
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

bool PdfDocument::Output::put(const std::uint8_t* data, std::size_t size) {
    pending.insert(pending.end(), data, data + size);
    return pending.size() < kOutputChunk || flush();
}

bool PdfDocument::Output::flush() {
    std::size_t done = 0;
    while (done < pending.size()) {
        ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    pending.clear();
    return true;
}

PdfDocument::PdfDocument() = default;

PdfDocument::~PdfDocument() {
    if (deflater_ != nullptr) deflateEnd(deflater_.get());
    if (pdf_ != nullptr) {
        drop_section();
        HPDF_Free(pdf_);
    }
    if (spill_fd_ >= 0) ::close(spill_fd_);
    if (own_output_ && output_.fd >= 0) ::close(output_.fd);
}

std::string PdfDocument::failure(const std::string& what) const { return error_.empty() ? what : error_; }

std::string PdfDocument::start(const std::string& title, const std::string& creator, int fd) {
    pdf_ = HPDF_New(on_library_error, &error_);
    if (pdf_ == nullptr) return failure("out of memory");
    // Each image is stored in the code chosen for it; the metadata stays plain text, as
    // PDF/A wants it.
    HPDF_SetCompressionMode(pdf_, HPDF_COMP_IMAGE);
    title_ = utf8_of(characters_of(title));
    // The metadata is made from this; the document information's own follows it.
    HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, xml_text(title_).c_str());
    HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, creator.c_str());
    HPDF_Date date{};
    if (date_from_environment(date)) {
        HPDF_SetInfoDateAttr(pdf_, HPDF_INFO_CREATION_DATE, date);
        HPDF_SetInfoDateAttr(pdf_, HPDF_INFO_MOD_DATE, date);
    }
    digest_ = std::make_unique<HPDF_MD5Context>();
    HPDF_MD5Init(digest_.get());
    HPDF_MD5Update(digest_.get(), reinterpret_cast<const HPDF_BYTE*>(title_.data()), static_cast<HPDF_UINT32>(title_.size()));
    std::string failed = add_document_objects();
    if (!failed.empty()) return failed;
    if (spill_fd_ < 0) {
        spill_fd_ = make_temporary_file(failed);
        if (spill_fd_ < 0) return failed;
    }
    own_output_ = fd < 0;
    output_.fd = own_output_ ? make_temporary_file(failed) : fd;
    if (output_.fd < 0) return failed;
    output_.pending.reserve(kOutputChunk + 4096);
    pdf_->stream = HPDF_CallbackWriter_New(pdf_->mmgr, write_output, &output_);
    if (pdf_->stream == nullptr) return failure("out of memory");
    strip_.reset(new std::uint8_t[kStripBytes + 16]);
    tile_.reset(new std::uint8_t[kStripBytes + 16]);
    return error_;
}

// Everything but the pages, made at the start so that these objects keep the first
// numbers; the ID and the page count are filled in at the end.
std::string PdfDocument::add_document_objects() {
    std::string failed = add_output_intent();
    if (failed.empty()) failed = add_identity();
    if (!failed.empty()) return failed;
    if (HPDF_PDFA_SetPDFAConformance(pdf_, HPDF_PDFA_1B) != HPDF_OK) return failure("PDF library error");
    // libharu 2.3 names the metadata's subtype "SubType"; PDF spells it "Subtype".
    HPDF_Dict metadata = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(pdf_->catalog, "Metadata", HPDF_OCLASS_DICT));
    if (metadata != nullptr && HPDF_Dict_GetItem(metadata, "SubType", HPDF_OCLASS_NAME) != nullptr) {
        HPDF_Dict_RemoveElement(metadata, "SubType");
        HPDF_Dict_AddName(metadata, "Subtype", "XML");
    }
    failed = set_information_title();
    if (!failed.empty()) return failed;
    // The root of the page tree holds one node per section; it is told its count.
    pdf_->root_pages->before_write_fn = nullptr;
    document_xref_ = pdf_->xref;
    next_object_ = document_xref_->start_offset + document_xref_->entries->count;
    HPDF_Dict_Add(pdf_->trailer, "Root", pdf_->catalog);
    HPDF_Dict_Add(pdf_->trailer, "Info", pdf_->info);
    pdf_->trailer->attr = &next_object_;
    pdf_->trailer->before_write_fn = size_of_all_sections;
    return error_;
}

long long PdfDocument::pdf_pages_for(int width, long long height, int xdpi, int ydpi) {
    const long long rows_per_part = static_cast<long long>(kLongestInches) * ydpi;
    const long long dots_per_part = static_cast<long long>(kLongestInches) * xdpi / 8 * 8;
    const long long down = std::max(1LL, (height + rows_per_part - 1) / rows_per_part);
    const long long across = std::max(1LL, (width + dots_per_part - 1) / dots_per_part);
    return down * across;
}

std::string PdfDocument::add_page(RowSource& rows, int width, long long height, int xdpi, int ydpi) {
    if (pdf_ == nullptr) return failure("the PDF was not started");
    if (width < 1 || height < 1 || xdpi < 1 || ydpi < 1) return "a page of no dots cannot be a PDF page";
    const long long rows_per_part = static_cast<long long>(kLongestInches) * ydpi;
    for (long long done = 0; done < height;) {
        const int here = static_cast<int>(std::min(rows_per_part, height - done));
        std::string failed = add_part(rows, width, done, here, xdpi, ydpi);
        if (!failed.empty()) return failed;
        done += here;
    }
    return "";
}

// One part of a page, at most 200 inches long: a PDF page for each 200 inches across,
// the image drawn on them strip by strip from the top.
std::string PdfDocument::add_part(RowSource& rows, int width, long long first_row, int part_rows, int xdpi, int ydpi) {
    const int dots_per_page = kLongestInches * xdpi / 8 * 8;
    const int across = (width + dots_per_page - 1) / dots_per_page;
    const double dot = 72.0 / xdpi, row = 72.0 / ydpi;
    const double image_height = part_rows * row;
    const double page_height = std::max(image_height, kSmallestPoints);
    std::vector<HPDF_Page>& pages = part_pages_;
    pages.clear();
    for (int t = 0; t < across; ++t) {
        const int dots = std::min(dots_per_page, width - t * dots_per_page);
        HPDF_Page page = nullptr;
        std::string failed = new_page(page);
        if (!failed.empty()) return failed;
        HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(std::max(dots * dot, kSmallestPoints)));
        HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(page_height));
        failed = set_exact_media_box(page, points_of(dots, xdpi), points_of(part_rows, ydpi));
        if (!failed.empty()) return failed;
        pages.push_back(page);
    }
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    const int strip_rows = static_cast<int>(std::min<std::size_t>(part_rows, std::max<std::size_t>(1, kStripBytes / stride)));
    for (int top = 0; top < part_rows; top += strip_rows) {
        const int here = std::min(strip_rows, part_rows - top);
        read_strip(rows, width, here);
        for (int t = 0; t < across; ++t) {
            const int dots = std::min(dots_per_page, width - t * dots_per_page);
            std::size_t tile_stride = stride;
            const std::uint8_t* bits = across == 1 ? strip_.get() : tile_of(stride, t * dots_per_page, dots, here, tile_stride);
            HPDF_Image image = nullptr;
            std::string failed = store_strip(bits, dots, here, tile_stride, image);
            if (!failed.empty()) return failed;
            const double y = page_height - (top + here) * row;
            HPDF_Page_DrawImage(pages[static_cast<std::size_t>(t)], image, 0, static_cast<HPDF_REAL>(y),
                                static_cast<HPDF_REAL>(dots * dot), static_cast<HPDF_REAL>(here * row));
            if (!error_.empty()) return error_;
        }
    }
    for (int t = 0; t < across; ++t) {
        const PagePart part{first_row, t * dots_per_page, part_rows, std::min(dots_per_page, width - t * dots_per_page), dot, row,
                            page_height, static_cast<int>(sections_.size())};
        HPDF_Page page = pages[static_cast<std::size_t>(t)];
        std::string failed = after_images_ ? after_images_(pdf_, page, part) : "";
        if (failed.empty()) failed = store_contents(page);
        if (!failed.empty()) return failed;
    }
    if (section_pages_ >= kPagesPerSection) return write_section();
    return error_;
}

// A new PDF page in the section being made, which it starts if there is none.
std::string PdfDocument::new_page(HPDF_Page& page) {
    if (section_ == nullptr) {
        if (next_object_ > kMostObjects - 4096) return "the PDF would have more objects than a PDF may hold";
        section_ = HPDF_Xref_New(pdf_->mmgr, next_object_);
        if (section_ == nullptr) return failure("out of memory");
        pdf_->xref = section_;
        section_node_ = HPDF_Pages_New(pdf_->mmgr, nullptr, section_);
        if (section_node_ == nullptr || HPDF_Dict_Add(section_node_, "Parent", pdf_->root_pages) != HPDF_OK) {
            return failure("out of memory");
        }
    }
    if (next_object_ + section_->entries->count > kMostObjects - 64) return "the PDF would have more objects than a PDF may hold";
    page = HPDF_Page_New(pdf_->mmgr, section_);
    if (page == nullptr || HPDF_Pages_AddKids(section_node_, page) != HPDF_OK) return failure("PDF library error");
    // An image's drawing is a few dozen bytes, which deflate makes longer; a drawing after
    // it (a text layer) is compressed.
    if (after_images_) HPDF_Page_SetFilter(page, HPDF_STREAM_FILTER_FLATE_DECODE);
    ++section_pages_;
    ++pdf_pages_;
    return error_;
}

// The document information's title, every character of it: printable ASCII as it is,
// anything else as UTF-16BE.
std::string PdfDocument::set_information_title() {
    const bool plain = std::all_of(title_.begin(), title_.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain) {
        HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, title_.c_str());
        return error_;
    }
    std::vector<HPDF_BYTE> utf16 = utf16_of(characters_of(title_));
    HPDF_Binary text = HPDF_Binary_New(pdf_->mmgr, utf16.data(), static_cast<HPDF_UINT>(utf16.size()));
    if (text == nullptr || HPDF_Dict_Add(pdf_->info, "Title", text) != HPDF_OK) return failure("out of memory");
    return error_;
}

// Has the page's box written as width by height points, text exact where libharu's is not.
std::string PdfDocument::set_exact_media_box(HPDF_Page page, const std::string& width, const std::string& height) {
    auto* box = static_cast<HPDF_Array>(HPDF_Dict_GetItem(page, "MediaBox", HPDF_OCLASS_ARRAY));
    std::string text = "[ 0 0 " + width + " " + height + " ]";
    HPDF_Binary exact = HPDF_Binary_New(pdf_->mmgr, reinterpret_cast<HPDF_BYTE*>(text.data()), static_cast<HPDF_UINT>(text.size()));
    if (box == nullptr || exact == nullptr) return failure("PDF library error");
    box->header.obj_id |= HPDF_OTYPE_HIDDEN;
    exact->header.obj_id |= HPDF_OTYPE_HIDDEN;
    if (HPDF_Dict_Add(page, kExactBox, exact) != HPDF_OK) return failure("PDF library error");
    page->write_fn = write_exact_media_box;
    return error_;
}

// Writes the section's pages, their images and their node of the page tree, with a
// cross-reference section and trailer of their own (as an update of the file before
// them), then frees them: libharu holds only the pages of one section at a time. The
// first section begins the file, through the library's own saving.
void PdfDocument::set_text_layer(PdfTextLayer* layer) {
    if (layer == nullptr) {
        after_images_ = nullptr;
        return;
    }
    layer->start_document();
    draw_after_images([layer](HPDF_Doc pdf, HPDF_Page page, const PagePart& part) {
        return layer->draw(pdf, page, part.section, part.first_dot * part.dot_points, part.dots * part.dot_points,
                           part.page_height);
    });
}

std::string PdfDocument::write_section() {
    if (section_ == nullptr) return error_;
    HPDF_Dict trailer = section_->trailer;
    HPDF_Dict_Add(trailer, "Root", pdf_->catalog);
    HPDF_Dict_Add(trailer, "Info", pdf_->info);
    HPDF_STATUS status;
    if (sections_.empty()) {
        status = HPDF_SaveToStream(pdf_);
    } else {
        HPDF_Dict_AddNumber(trailer, "Prev", static_cast<HPDF_INT32>(last_xref_));
        status = HPDF_Xref_WriteToStream(section_, pdf_->stream, nullptr);
    }
    if (output_.error != 0) return std::strerror(output_.error);
    if (status != HPDF_OK) return failure("PDF library error");
    last_xref_ = section_->addr;
    sections_.push_back(section_node_->header.obj_id & 0x00FFFFFF);
    next_object_ += section_->entries->count;
    drop_section();
    return error_;
}

// Frees the section being made, and the places of its code in the temporary file.
void PdfDocument::drop_section() {
    if (section_ == nullptr) return;
    pdf_->xref = document_xref_;
    HPDF_Xref_Free(section_);
    section_ = nullptr;
    section_node_ = nullptr;
    section_pages_ = 0;
    // Fonts a drawing on the pages asked for were the section's objects, and so are the
    // descriptors (with the embedded font file) that their definitions keep for reuse.
    HPDF_List_Clear(pdf_->font_mgr);
    for (HPDF_UINT i = 0; i < pdf_->fontdef_list->count; ++i) {
        static_cast<HPDF_FontDef>(HPDF_List_ItemAt(pdf_->fontdef_list, i))->descriptor = nullptr;
    }
    stored_.clear();
    spilled_ = 0;
}

// The next rows rows of the page into strip_, each (width + 7) / 8 bytes, with 16 white
// bytes after the last for the encoders to read past it.
void PdfDocument::read_strip(RowSource& rows, int width, int count) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    for (int y = 0; y < count; ++y) {
        std::uint8_t* to = strip_.get() + static_cast<std::size_t>(y) * stride;
        std::memcpy(to, rows.next_row(), stride);
        clear_past_width(to, width);
    }
    std::memset(strip_.get() + static_cast<std::size_t>(count) * stride, 0, 16);
}

// The dots columns of strip_ from column first on (a multiple of 8) into tile_, as rows of
// their own, tile_stride bytes each.
const std::uint8_t* PdfDocument::tile_of(std::size_t stride, int first, int dots, int count, std::size_t& tile_stride) {
    tile_stride = (static_cast<std::size_t>(dots) + 7) / 8;
    for (int y = 0; y < count; ++y) {
        std::uint8_t* to = tile_.get() + static_cast<std::size_t>(y) * tile_stride;
        std::memcpy(to, strip_.get() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(first / 8), tile_stride);
        clear_past_width(to, dots);
    }
    std::memset(tile_.get() + static_cast<std::size_t>(count) * tile_stride, 0, 16);
    return tile_.get();
}

// The strip as an image in the code that stores it smaller, encoded once: Flate where a
// look at its pixels says so, G4 as libharu makes it otherwise.
std::string PdfDocument::store_strip(const std::uint8_t* bits, int width, int rows, std::size_t stride, HPDF_Image& image) {
    const std::size_t pixels = static_cast<std::size_t>(rows) * stride;
    if (deflates_smaller(bits, rows, stride)) {
        const std::size_t flate = deflate_strip(bits, pixels);
        if (flate == 0) return "cannot compress a strip of the page";
        // The image's own loader (the document's sends 1-bit images through its G4
        // encoder). It copies the pixels it is given, which the code replaces at once: it
        // gets one row, and the image its height after.
        image = HPDF_Image_LoadRawImageFromMem(pdf_->mmgr, bits, pdf_->xref, static_cast<HPDF_UINT>(width), 1,
                                               HPDF_CS_DEVICE_GRAY, 1);
        if (image == nullptr || HPDF_Dict_AddNumber(image, "Height", rows) != HPDF_OK) return failure("PDF library error");
        return keep_code(image, Code::Flate, code_.data(), flate);
    }
    // The code gives black runs as black (BlackIs1 false), so 0 is black, as DeviceGray has it.
    image = HPDF_Image_LoadRaw1BitImageFromMem(pdf_, bits, static_cast<HPDF_UINT>(width), static_cast<HPDF_UINT>(rows),
                                               static_cast<HPDF_UINT>(stride), HPDF_FALSE, HPDF_TRUE);
    if (image == nullptr || image->stream == nullptr) return failure("PDF library error");
    // The G4 code leaves the library's memory for the temporary file.
    const std::size_t g4 = HPDF_Stream_Size(image->stream);
    code_.resize(std::max(code_.size(), g4));
    HPDF_Stream_Seek(image->stream, 0, HPDF_SEEK_SET);
    HPDF_UINT got = static_cast<HPDF_UINT>(g4);
    HPDF_STATUS status = HPDF_Stream_Read(image->stream, code_.data(), &got);
    if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || got != g4) return failure("PDF library error");
    return keep_code(image, Code::G4, code_.data(), g4);
}

// Whether deflate stores the strip smaller than G4, as one look at the 32-bit words of
// every fourth row tells: when four in five of the inked words were seen, the same, within
// the 32 KB before them (a bitmap font's glyphs, a halftone's screen), or when the colour
// changes every 16 dots or more often (dither, halftones). Scanned and rendered text, whose
// letters differ dot by dot, and line art, whose long runs G4 codes in a few bits, are
// neither. A few instructions a word looked at.
bool PdfDocument::deflates_smaller(const std::uint8_t* bits, int rows, std::size_t stride) {
    constexpr int kSlotBits = 12;
    constexpr std::size_t kWindow = 32768;
    constexpr int kEveryRows = 4;
    if (recent_ == nullptr) recent_ = std::make_unique<std::uint32_t[]>(2u << kSlotBits);
    std::fill_n(recent_.get(), 2u << kSlotBits, 0u);
    std::size_t inked = 0, repeated = 0, changes = 0, looked = 0;
    for (int y = 0; y < rows; y += kEveryRows) {
        const std::size_t row = static_cast<std::size_t>(y) * stride;
        std::uint32_t last_dot = 0;
        looked += stride / 4;
        for (std::size_t at = row; at + 4 <= row + stride; at += 4) {
            std::uint64_t pair;
            if (at + 8 <= row + stride && (std::memcpy(&pair, bits + at, 8), pair == 0)) {
                changes += last_dot;
                last_dot = 0;
                at += 4;
                continue;
            }
            std::uint32_t word;
            std::memcpy(&word, bits + at, 4);
            if (word == 0) {
                changes += last_dot;
                last_dot = 0;
                continue;
            }
            const std::uint32_t dots = __builtin_bswap32(word);  // the leftmost dot highest
            changes += changes_in(dots ^ (dots >> 1 | last_dot << 31));
            last_dot = dots & 1;
            ++inked;
            std::uint32_t* slot = recent_.get() + 2 * ((word * 2654435761u) >> (32 - kSlotBits));
            if (slot[0] == word && at - slot[1] < kWindow) ++repeated;
            slot[0] = word;
            slot[1] = static_cast<std::uint32_t>(at);
        }
    }
    return inked > 0 && (5 * repeated >= 4 * inked || 16 * changes > 32 * looked);
}

std::size_t PdfDocument::deflate_strip(const std::uint8_t* bits, std::size_t size) {
    if (deflater_ == nullptr) {
        deflater_ = std::make_unique<z_stream>();
        if (deflateInit(deflater_.get(), Z_BEST_COMPRESSION) != Z_OK) {
            deflater_.reset();
            return 0;
        }
    } else if (deflateReset(deflater_.get()) != Z_OK) {
        return 0;
    }
    // Level 9's matching with its hash chains cut from 4,096 links to 256: within 2 to 6 %
    // of its size on halftones and bitmap text, at a quarter of its cost or less. Set
    // again for each strip: a reset gives the level's own back.
    deflateTune(deflater_.get(), 32, 258, 258, 256);
    z_stream& z = *deflater_;
    code_.resize(std::max<std::size_t>(code_.size(), deflateBound(&z, static_cast<uLong>(size))));
    z.next_in = const_cast<Bytef*>(bits);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = code_.data();
    z.avail_out = static_cast<uInt>(code_.size());
    return deflate(&z, Z_FINISH) == Z_STREAM_END ? z.total_out : 0;
}

// Puts size bytes of data in the temporary file, for the library to read back from
// there; the stream that reads them, or nullptr with why in failed.
HPDF_Stream PdfDocument::stored_stream(const std::uint8_t* data, std::size_t size, std::string& failed) {
    if (static_cast<long long>(pdf_->stream->size) + spilled_ + static_cast<long long>(size) > kLargestCode) {
        failed = "the PDF would pass 4 GB, more than the PDF library can write";
        return nullptr;
    }
    if (!write_all_at(spill_fd_, data, size, spilled_)) {
        failed = std::string("cannot keep the page in a temporary file: ") + std::strerror(errno != 0 ? errno : ENOSPC);
        return nullptr;
    }
    stored_.push_back(Stored{spill_fd_, spilled_, static_cast<std::uint32_t>(size)});
    spilled_ += static_cast<long long>(size);
    HPDF_Stream stream = HPDF_CallbackReader_New(pdf_->mmgr, read_stored, seek_stored, tell_stored, size_of_stored, &stored_.back());
    if (stream == nullptr) failed = failure("out of memory");
    return stream;
}

// Moves a finished page's drawing instructions out of the library's memory (a buffer of
// 4 KB a page) into the temporary file.
std::string PdfDocument::store_contents(HPDF_Page page) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    const HPDF_UINT size = HPDF_Stream_Size(attr->stream);
    contents_.resize(std::max<std::size_t>(contents_.size(), size));
    HPDF_UINT got = size;
    HPDF_Stream_Seek(attr->stream, 0, HPDF_SEEK_SET);
    const HPDF_STATUS status = size == 0 ? HPDF_OK : HPDF_Stream_Read(attr->stream, contents_.data(), &got);
    if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || got != size) return failure("PDF library error");
    std::string failed;
    HPDF_Stream stream = stored_stream(contents_.data(), size, failed);
    if (stream == nullptr) return failed;
    HPDF_Stream_Free(attr->stream);
    attr->stream = attr->contents->stream = stream;
    return error_;
}

// Puts the image's data in the temporary file and has the library read it from there.
std::string PdfDocument::keep_code(HPDF_Image image, Code code, const std::uint8_t* data, std::size_t size) {
    std::string failed;
    HPDF_Stream stream = stored_stream(data, size, failed);
    if (stream == nullptr) return failed;
    HPDF_MD5Update(digest_.get(), data, static_cast<HPDF_UINT32>(size));
    HPDF_Stream_Free(image->stream);
    image->stream = stream;
    switch (code) {
        case Code::G4: break;
        case Code::Flate: {
            // Already deflated: the library copies the code as it is, and says its filter.
            image->filter = HPDF_STREAM_FILTER_NONE;
            image->write_fn = say_flate_filter;
            HPDF_Array decode = HPDF_Array_New(pdf_->mmgr);  // 1 is black in these pixels
            if (decode == nullptr) return failure("out of memory");
            HPDF_Array_AddNumber(decode, 1);
            HPDF_Array_AddNumber(decode, 0);
            HPDF_Dict_Add(image, "Decode", decode);
            break;
        }
    }
    return error_;
}

// The document ID, twice, as a file that was never changed has it: made empty here,
// filled with the digest of the title and of every image's data at the end.
std::string PdfDocument::add_identity() {
    HPDF_BYTE none[16] = {};
    HPDF_Array id = HPDF_Array_New(pdf_->mmgr);
    if (id == nullptr) return failure("out of memory");
    HPDF_Dict_Add(pdf_->trailer, "ID", id);
    HPDF_Array_Add(id, HPDF_Binary_New(pdf_->mmgr, none, sizeof none));
    HPDF_Array_Add(id, HPDF_Binary_New(pdf_->mmgr, none, sizeof none));
    return error_;
}

void PdfDocument::fill_identity() {
    HPDF_BYTE digest[16];
    HPDF_MD5Final(digest, digest_.get());
    auto* id = static_cast<HPDF_Array>(HPDF_Dict_GetItem(pdf_->trailer, "ID", HPDF_OCLASS_ARRAY));
    for (HPDF_UINT i = 0; id != nullptr && i < 2; ++i) {
        HPDF_Binary_SetValue(static_cast<HPDF_Binary>(HPDF_Array_GetItem(id, i, HPDF_OCLASS_BINARY)), digest, sizeof digest);
    }
}

// The root of the page tree: a node for each section's pages, referred to by number
// (the nodes were written and freed with their sections), and the count of them all.
// Its stand-ins for the nodes go into kids_, freed with it.
std::string PdfDocument::fill_page_tree() {
    auto* kids = static_cast<HPDF_Array>(HPDF_Dict_GetItem(pdf_->root_pages, "Kids", HPDF_OCLASS_ARRAY));
    if (kids == nullptr) return failure("PDF library error");
    if (sections_.size() > HPDF_LIMIT_MAX_ARRAY) return "the PDF would have more pages than its page tree can hold";
    for (std::uint32_t node : sections_) {
        HPDF_Null stand_in = HPDF_Null_New(pdf_->mmgr);
        if (stand_in == nullptr) return failure("out of memory");
        stand_in->header.obj_id = node | HPDF_OTYPE_INDIRECT;
        stand_ins_.push_back(stand_in);
        if (HPDF_Array_Add(kids, stand_in) != HPDF_OK) return failure("PDF library error");
    }
    HPDF_Dict_AddNumber(pdf_->root_pages, "Count", static_cast<HPDF_INT32>(pdf_pages_));
    return error_;
}

// The output intent PDF/A asks for: the grey profile, for the grey images. libharu's own
// intent is PDF/X's, so this one is made of its objects.
std::string PdfDocument::add_output_intent() {
    HPDF_OutputIntent profile = HPDF_LoadIccProfileFromFile(pdf_, PIXOUT_GREY_PROFILE, 1);
    if (profile == nullptr) {
        return std::string("cannot read the grey ICC profile ") + PIXOUT_GREY_PROFILE +
               (access(PIXOUT_GREY_PROFILE, R_OK) != 0 ? std::string(": ") + std::strerror(errno) : "");
    }
    HPDF_Dict intent = HPDF_Dict_New(pdf_->mmgr);
    if (intent == nullptr || HPDF_Xref_Add(pdf_->xref, intent) != HPDF_OK) return failure("out of memory");
    HPDF_Dict_AddName(intent, "Type", "OutputIntent");
    HPDF_Dict_AddName(intent, "S", "GTS_PDFA1");
    HPDF_Dict_Add(intent, "OutputConditionIdentifier", HPDF_String_New(pdf_->mmgr, "sGray", nullptr));
    HPDF_Dict_Add(intent, "Info", HPDF_String_New(pdf_->mmgr, "sGray", nullptr));
    HPDF_Dict_Add(intent, "DestOutputProfile", profile);
    HPDF_Array intents = HPDF_Array_New(pdf_->mmgr);
    if (intents == nullptr) return failure("out of memory");
    HPDF_Dict_Add(pdf_->catalog, "OutputIntents", intents);
    HPDF_Array_Add(intents, intent);
    return error_;
}

std::string PdfDocument::write_to(int fd) {
    if (pdf_ == nullptr) return failure("the PDF was not started");
    std::string failed = write_section();
    if (failed.empty()) failed = fill_page_tree();
    if (!failed.empty()) return failed;
    fill_identity();
    // The document's own objects close the file, their trailer the last.
    HPDF_STATUS status;
    if (sections_.empty()) {
        status = HPDF_SaveToStream(pdf_);
    } else {
        HPDF_Dict_AddNumber(pdf_->trailer, "Prev", static_cast<HPDF_INT32>(last_xref_));
        status = HPDF_Xref_WriteToStream(pdf_->xref, pdf_->stream, nullptr);
    }
    free_stand_ins();
    if (output_.error != 0) return std::strerror(output_.error);
    if (status != HPDF_OK) return failure("PDF library error");
    if (!output_.flush()) return std::strerror(output_.error);
    return own_output_ ? copy_output_to(fd) : "";
}

void PdfDocument::free_stand_ins() {
    auto* kids = static_cast<HPDF_Array>(HPDF_Dict_GetItem(pdf_->root_pages, "Kids", HPDF_OCLASS_ARRAY));
    if (kids != nullptr) HPDF_Array_Clear(kids);
    for (HPDF_Null stand_in : stand_ins_) HPDF_Obj_ForceFree(pdf_->mmgr, stand_in);
    stand_ins_.clear();
}

// The file made in the temporary output, to fd.
std::string PdfDocument::copy_output_to(int fd) {
    Output to;
    to.fd = fd;
    to.pending.resize(kOutputChunk);
    for (long long at = 0;;) {
        to.pending.resize(kOutputChunk);
        const ssize_t n = ::pread(output_.fd, to.pending.data(), to.pending.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read the PDF back from its temporary file: ") + std::strerror(errno);
        if (n == 0) return "";
        to.pending.resize(static_cast<std::size_t>(n));
        if (!to.flush()) return std::strerror(to.error);
        at += n;
    }
}
