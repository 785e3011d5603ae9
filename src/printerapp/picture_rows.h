// PNG and JPEG pictures read a row at a time as 8-bit grey (lightness: Rec. 601 luma,
// transparency over white), through libpng and libjpeg, with the picture's size checked
// before any pixel is read. A picture too large, or data that is damaged or ends early,
// stops the reading with a message that says so: the size, or the row where the data
// ended. Memory is one row, and for an interlaced PNG (whose rows come in seven passes)
// the whole grey picture, whose size is checked against a smaller limit.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// The largest picture taken: each side, and all its pixels.
constexpr long kMaxPictureSide = 20000;
constexpr long long kMaxPicturePixels = 100LL << 20;
constexpr long long kMaxInterlacedPixels = 16LL << 20;

class PictureRows {
public:
    virtual ~PictureRows() = default;
    // Reads the picture's header; false with failure() set when it cannot be read or the
    // picture is larger than this printer takes.
    virtual bool open() = 0;
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels per inch as the file says, 0 when it does not.
    int ppi() const { return ppi_; }
    // The next row, width() bytes of grey into row; false with failure() set once the
    // data is damaged or ends.
    virtual bool read_row(unsigned char* row) = 0;
    int rows_read() const { return rows_read_; }
    const std::string& failure() const { return failure_; }

protected:
    // Refuses a picture larger than kMaxPictureSide or kMaxPicturePixels; names it kind.
    bool size_is_taken(const char* kind, long long width, long long height);
    void fail_at_row(const char* kind, const std::string& why);

    int width_ = 0;
    int height_ = 0;
    int ppi_ = 0;
    int rows_read_ = 0;
    std::string failure_;
};

// The rows of the PNG or JPEG file (which stays the caller's, read from its position).
std::unique_ptr<PictureRows> png_rows(std::FILE* file);
std::unique_ptr<PictureRows> jpeg_rows(std::FILE* file);
