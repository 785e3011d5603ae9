/*
 * Decodes a PNG or JPEG file into rows of 8-bit grey, 255 being white, handed out one at a time
 * from the top. A caller must have open() succeed before read_row(): open() reads the header,
 * refuses an outsized picture before any row buffer is made, sets the conversion to grey and sizes
 * buffer_. read_row() turns one decoded row in buffer_ into width_ grey bytes and counts it in
 * rows_read_. Library errors jump back into small functions that return false, and their callers
 * word the reason in failure_. The file is borrowed and not closed here.
 */
#include "printerapp/picture_rows.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "band/grey_dither.h"

namespace {

// A grey pixel with alpha, over white paper.
unsigned char over_white(unsigned grey, unsigned alpha) {
    // Adding 127 rounds to the nearest value: black at alpha 128 gives (0 + 32385 + 127) / 255 =
    // 127, and alpha 0 gives 255 whatever the grey.
    return static_cast<unsigned char>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}

// libjpeg's working memory for one picture (a progressive JPEG keeps all its
// coefficients): past this, libjpeg stops with its own message.
constexpr long kJpegMemory = 96L << 20;

// The PNG file's rows. libpng reports errors by longjmp, so every call into it is made
// from a function that holds no object with a destructor.
class PngRows : public PictureRows {
public:
    explicit PngRows(std::FILE* file) : file_(file) {}
    ~PngRows() override {
        // png_ is null when open() never ran or could not create it; info_ alone is null when only
        // the second allocation failed.
        if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }
    bool open() override;
    bool read_row(unsigned char* row) override;

private:
    static void on_error(png_structp png, png_const_charp message);
    static void on_warning(png_structp, png_const_charp) {}
    static void read_data(png_structp png, png_bytep data, std::size_t length);
    bool read_header();
    bool set_grey_output();
    bool read_passes();
    bool read_next_row();
    std::string why() const;

    std::FILE* file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[200] = "";
    // Set when the file ran out, so that why() can tell a cut picture from a damaged one.
    bool ended_ = false;
    bool interlaced_ = false;
    int pass_ = 0;
    std::size_t channels_ = 1;
    std::vector<unsigned char> buffer_;  // one row, or the interlaced picture
};

// libpng does not allow this handler to return. The jump lands in the setjmp of the member
// function now calling libpng, so each such function must set its own: a buffer set by a function
// that has returned is no longer valid.
void PngRows::on_error(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngRows*>(png_get_error_ptr(png));
    std::snprintf(self->message_, sizeof self->message_, "%s", message);
    png_longjmp(png, 1);
}

void PngRows::read_data(png_structp png, png_bytep data, std::size_t length) {
    auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
    // A short read counts as the end of the data. The flag is set first because png_error does not
    // come back.
    if (std::fread(data, 1, length, self->file_) != length) {
        self->ended_ = true;
        png_error(png, "the data ends");
    }
}

std::string PngRows::why() const { return ended_ ? "ends" : std::string("is damaged (") + message_ + ")"; }

bool PngRows::read_header() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the size is ours to refuse
    png_set_chunk_malloc_max(png_, 8 << 20);
    png_set_read_fn(png_, this, read_data);
    png_read_info(png_, info_);
    return true;
}

bool PngRows::set_grey_output() {
    if (setjmp(png_jmpbuf(png_))) return false;
    // Whatever the file holds becomes 8-bit samples: 16-bit ones are cut down, packed ones spread
    // to a byte each, palettes turned into colours and transparency into an alpha channel. With
    // the colours then made grey, one channel (grey) or two (grey, alpha) remain.
    png_set_strip_16(png_);
    png_set_packing(png_);
    png_set_expand(png_);
    // The type asked for is the file's own, and a palette type carries the colour bit too. The
    // weights are in 100000ths for red and green; blue gets the remaining 11400.
    if (png_get_color_type(png_, info_) & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png_, PNG_ERROR_ACTION_NONE, 29900, 58700);
    // Gives 7 passes for an interlaced picture and 1 otherwise. It must come before
    // png_read_update_info, after which the channel count is that of the converted rows.
    pass_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    channels_ = png_get_channels(png_, info_);
    return true;
}

// Each pass goes over all the rows and adds its pixels to what earlier passes left there, so the
// whole picture must stay in buffer_ until the last pass.
bool PngRows::read_passes() {
    if (setjmp(png_jmpbuf(png_))) return false;
    const std::size_t stride = channels_ * static_cast<std::size_t>(width_);
    for (int pass = 0; pass < pass_; ++pass)
        for (int y = 0; y < height_; ++y) png_read_row(png_, buffer_.data() + stride * static_cast<std::size_t>(y), nullptr);
    return true;
}

bool PngRows::read_next_row() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, buffer_.data(), nullptr);
    return true;
}

bool PngRows::open() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
    info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
    if (info_ == nullptr) {
        failure_ = "cannot read the PNG picture: out of memory";
        return false;
    }
    if (!read_header()) {
        failure_ = ended_ ? "the PNG data ends in its header" : std::string("this is no PNG picture (") + message_ + ")";
        return false;
    }
    // Checked as long long before the casts to int below.
    if (!size_is_taken("PNG", png_get_image_width(png_, info_), png_get_image_height(png_, info_))) return false;
    width_ = static_cast<int>(png_get_image_width(png_, info_));
    height_ = static_cast<int>(png_get_image_height(png_, info_));
    // 0 when the file gives no density in metres or a different one for each direction;
    // place_picture takes that as unknown.
    ppi_ = static_cast<int>(png_get_pixels_per_inch(png_, info_));
    interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    if (interlaced_ && static_cast<long long>(width_) * height_ > kMaxInterlacedPixels) {
        failure_ = "the interlaced PNG picture is " + std::to_string(width_) + " x " + std::to_string(height_) +
                   " pixels; this printer takes interlaced pictures of up to " +
                   std::to_string(kMaxInterlacedPixels >> 20) + " megapixels";
        return false;
    }
    if (!set_grey_output()) {
        failure_ = std::string("the PNG picture cannot be read (") + message_ + ")";
        return false;
    }
    // Needs channels_ from set_grey_output. Grey with alpha at 1000 x 800 takes 2000 bytes row by
    // row, or 1600000 when interlaced.
    buffer_.resize(channels_ * static_cast<std::size_t>(width_) * (interlaced_ ? static_cast<std::size_t>(height_) : 1));
    if (interlaced_ && !read_passes()) {
        failure_ = "the PNG data " + why() + " before its interlaced picture is complete";
        return false;
    }
    return true;
}

bool PngRows::read_row(unsigned char* row) {
    if (rows_read_ >= height_) {
        failure_ = "the PNG picture has no more rows";
        return false;
    }
    const unsigned char* pixels = buffer_.data();
    if (interlaced_) {
        pixels += channels_ * static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows_read_);
    } else if (!read_next_row()) {
        fail_at_row("PNG", why());
        return false;
    }
    if (channels_ == 2) {
        for (int x = 0; x < width_; ++x) row[x] = over_white(pixels[2 * x], pixels[2 * x + 1]);
    } else {
        std::memcpy(row, pixels, static_cast<std::size_t>(width_));
    }
    ++rows_read_;
    return true;
}

// The JPEG file's rows; libjpeg, too, reports errors by longjmp.
class JpegRows : public PictureRows {
public:
    explicit JpegRows(std::FILE* file) : file_(file) {}
    ~JpegRows() override {
        if (created_) jpeg_destroy_decompress(&jpeg_);
    }
    bool open() override;
    bool read_row(unsigned char* row) override;

private:
    // manager must stay the first member: the handlers cast libjpeg's pointer to it back to
    // Errors.
    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
        bool ended;
    };
    static void on_error(j_common_ptr jpeg);
    static void on_message(j_common_ptr jpeg, int level);
    bool read_header();
    bool start();
    bool read_next_row();
    std::string why() const;

    std::FILE* file_;
    jpeg_decompress_struct jpeg_{};
    Errors errors_{};
    bool created_ = false;
    bool cmyk_ = false;
    std::vector<unsigned char> buffer_;
};

void JpegRows::on_error(j_common_ptr jpeg) {
    auto* errors = reinterpret_cast<Errors*>(jpeg->err);
    jpeg->err->format_message(jpeg, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg goes on past the end of the data with grey rows (a warning): here the end of
// the data ends the reading. Other warnings (stray bytes between markers) do not.
void JpegRows::on_message(j_common_ptr jpeg, int level) {
    // Warnings have level -1, trace messages 0 and up. Returning drops the message without
    // printing it.
    if (level != -1 || jpeg->err->msg_code != JWRN_JPEG_EOF) return;
    auto* errors = reinterpret_cast<Errors*>(jpeg->err);
    errors->ended = true;
    std::longjmp(errors->jump, 1);
}

std::string JpegRows::why() const {
    return errors_.ended ? "ends" : std::string("is damaged (") + errors_.message + ")";
}

bool JpegRows::read_header() {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&jpeg_);
    // Set only once the struct exists, so that the destructor does not destroy one whose creation
    // failed.
    created_ = true;
    jpeg_stdio_src(&jpeg_, file_);
    jpeg_read_header(&jpeg_, TRUE);
    return true;
}

bool JpegRows::start() {
    if (setjmp(errors_.jump)) return false;
    jpeg_.mem->max_memory_to_use = kJpegMemory;
    // libjpeg turns YCCK into CMYK but neither into grey, so read_row does that step for
    // four-colour pictures.
    cmyk_ = jpeg_.jpeg_color_space == JCS_CMYK || jpeg_.jpeg_color_space == JCS_YCCK;
    jpeg_.out_color_space = cmyk_ ? JCS_CMYK : JCS_GRAYSCALE;
    // A progressive JPEG is read to its end here, so a cut one fails before its first row.
    jpeg_start_decompress(&jpeg_);
    return true;
}

bool JpegRows::read_next_row() {
    if (setjmp(errors_.jump)) return false;
    JSAMPROW rows[1] = {buffer_.data()};
    return jpeg_read_scanlines(&jpeg_, rows, 1) == 1;
}

bool JpegRows::open() {
    // The handlers must be in place before the decompressor is created, since creation can already
    // fail, and the standard error_exit ends the process.
    jpeg_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = on_error;
    errors_.manager.emit_message = on_message;
    if (!read_header()) {
        failure_ = errors_.ended ? "the JPEG data ends in its header" : std::string("this is no JPEG picture (") + errors_.message + ")";
        return false;
    }
    if (!size_is_taken("JPEG", jpeg_.image_width, jpeg_.image_height)) return false;
    width_ = static_cast<int>(jpeg_.image_width);
    height_ = static_cast<int>(jpeg_.image_height);
    if (jpeg_.density_unit == 1) ppi_ = jpeg_.X_density;
    // Unit 2 is dots per centimetre: 118 becomes 118 * 254 / 100 = 299 ppi.
    if (jpeg_.density_unit == 2) ppi_ = jpeg_.X_density * 254 / 100;
    if (!start()) {
        failure_ = "the JPEG data " + why() + " before its first row";
        return false;
    }
    // output_components is known only after start(): 4 for CMYK, 1 for grey.
    buffer_.resize(static_cast<std::size_t>(jpeg_.output_components) * static_cast<std::size_t>(width_));
    return true;
}

bool JpegRows::read_row(unsigned char* row) {
    if (rows_read_ >= height_ || !read_next_row()) {
        fail_at_row("JPEG", why());
        return false;
    }
    if (cmyk_) {
        // As Adobe's programs store it: 255 is no ink.
        const unsigned char* p = buffer_.data();
        // Black scales each of the other three: 255, 128, 0 with black at 128 become 128, 64, 0
        // before luma makes them one grey.
        for (int x = 0; x < width_; ++x, p += 4) row[x] = luma(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255);
    } else {
        std::memcpy(row, buffer_.data(), static_cast<std::size_t>(width_));
    }
    ++rows_read_;
    return true;
}

}  // namespace

bool PictureRows::size_is_taken(const char* kind, long long width, long long height) {
    // The sides are checked before the product, which is thus taken only of sides within the
    // limit.
    if (width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
        width * height <= kMaxPicturePixels)
        return true;
    failure_ = std::string("the ") + kind + " picture is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; this printer takes pictures of up to " + std::to_string(kMaxPictureSide) + " pixels a side and " +
               std::to_string(kMaxPicturePixels >> 20) + " megapixels";
    return false;
}

// rows_read_ counts the rows already delivered, so the failing one is the next: after 99 of 400
// the message says row 100 of 400.
void PictureRows::fail_at_row(const char* kind, const std::string& why) {
    failure_ = std::string("the ") + kind + " data " + why + " at row " + std::to_string(rows_read_ + 1) + " of " +
               std::to_string(height_);
}

// Nothing is read until open(), and the file must stay open as long as the reader is used.
std::unique_ptr<PictureRows> png_rows(std::FILE* file) { return std::make_unique<PngRows>(file); }
std::unique_ptr<PictureRows> jpeg_rows(std::FILE* file) { return std::make_unique<JpegRows>(file); }
