// Documents that lie about their size or stop short, sent to a private printer
// application: each ends its own job with a message that says what was wrong, while the
// other printer prints, and the printer prints the next job. And pictures that are
// sound print where and as dark as they are.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "printerapp/private_printer_app.h"
#include "support/escp_reader.h"
#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// A PWG (or Apple) raster page of 8-bit grey at 180 dpi whose header claims claimed_rows,
// of which rows are written (all white).
void write_raster(const std::string& path, cups_mode_t mode, unsigned width, unsigned claimed_rows, unsigned rows) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* raster = cupsRasterOpen(fd, mode);
    cups_page_header2_t header{};
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_letter_8.5x11in"), "sgray_8", 180, 180, "one-sided", "normal");
    header.cupsWidth = width;
    header.cupsHeight = claimed_rows;
    header.cupsBytesPerLine = width;
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(width, 255);
    for (unsigned y = 0; y < rows; ++y) cupsRasterWritePixels(raster, line.data(), width);
    cupsRasterClose(raster);
    ::close(fd);
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_u32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A grey PNG whose header says width x height and whose data is the start of a zlib
// stream: about 100 bytes, cut before the first row is whole.
Bytes cut_png(std::uint32_t width, std::uint32_t height) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
    put_chunk(png, "IHDR", ihdr);
    Bytes idat(width + 1, 0);
    uLongf size = compressBound(static_cast<uLong>(idat.size()));
    Bytes packed(size);
    compress(packed.data(), &size, idat.data(), static_cast<uLong>(idat.size()));
    packed.resize(std::min<std::size_t>(size, 40));
    put_chunk(png, "IDAT", packed);
    return png;
}

// A JPEG of netpbm's, its SOF0 frame size set to width x height.
Bytes jpeg_claiming(const std::string& folder, unsigned width, unsigned height) {
    std::string path = folder + "/small.jpg";
    run_program("sh", {"-c", "pgmramp -lr 64 48 | pnmtojpeg > " + path});
    Bytes jpeg = read_file(path);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xff || jpeg[i + 1] != 0xc0) continue;
        jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
        jpeg[i + 6] = static_cast<std::uint8_t>(height);
        jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[i + 8] = static_cast<std::uint8_t>(width);
        break;
    }
    return jpeg;
}

int black_dots(const std::vector<Bitmap>& pages) {
    int black = 0;
    for (const Bitmap& page : pages)
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) black += page.at(x, y) ? 1 : 0;
    return black;
}

class HostileDocuments : public SharedPrinterAppTest {
protected:
    std::vector<Bitmap> print_completed(const std::string& printer, const std::string& file, const std::string& format,
                                        const std::string& job_name) {
        JobEnd end = print_and_wait(app->printer_uri(printer), file, format, job_name);
        EXPECT_EQ(end.state, 9) << end.report << app->log();
        return read_escp_pages(read_file(app->job_output(printer, job_name)));
    }

    TempFolder folder;
};


// Each document ends its job on the narrow printer with its message, while a fax job on
// the wide printer prints; then the narrow printer prints the next job.
TEST_F(HostileDocuments, EndTheirOwnJobWithAMessageWhileTheOtherPrinterPrints) {
    const std::string dir = folder.path();
    write_file(dir + "/cut-wide.png", cut_png(20000, 1));
    write_file(dir + "/cut-tall.png", cut_png(1000, 1000));
    write_file(dir + "/huge.png", cut_png(100000, 100000));
    write_file(dir + "/huge.jpg", jpeg_claiming(dir, 60000, 60000));
    run_program("sh", {"-c", "pgmramp -lr 600 800 | pnmtojpeg > " + dir + "/big.jpg"});
    Bytes big = read_file(dir + "/big.jpg");
    write_file(dir + "/cut.jpg", Bytes(big.begin(), big.begin() + static_cast<long>(big.size() / 2)));
    write_raster(dir + "/four-billion.pwg", CUPS_RASTER_WRITE_PWG, 1440, 4000000000u, 10);
    write_raster(dir + "/endless.urf", CUPS_RASTER_WRITE_APPLE, 1440, 2147483647u, 10);
    write_raster(dir + "/good.pwg", CUPS_RASTER_WRITE_PWG, 1440, 200, 200);
    struct Case {
        const char* file;
        const char* format;
        const char* message;  // a part of the job-state-message
    } cases[] = {
        {"cut-wide.png", "image/png", "the PNG data ends at row 1 of 1"},
        {"cut-tall.png", "image/png", "the PNG data ends at row"},
        {"huge.png", "image/png", "the PNG picture is 100000 x 100000 pixels"},
        {"huge.jpg", "image/jpeg", "the JPEG picture is 60000 x 60000 pixels"},
        {"cut.jpg", "image/jpeg", "the JPEG data ends at row"},
        {"four-billion.pwg", "image/pwg-raster", "the page is 4000000000 rows"},
        {"endless.urf", "image/urf", "the page is 2147483647 rows"},
    };
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/fine.fax";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ++n;
        auto hostile = std::async(std::launch::async, [&] {
            return print_and_wait(app->printer_uri("narrow"), dir + "/" + c.file, c.format, "hostile-" + std::to_string(n));
        });
        JobEnd beside = print_and_wait(app->printer_uri("wide"), fax, "application/x-velmora-fax", "beside-" + std::to_string(n));
        EXPECT_EQ(beside.state, 9) << beside.report;
        JobEnd end = hostile.get();
        EXPECT_EQ(end.state, 8) << end.report;
        EXPECT_NE(end.message.find(c.message), std::string::npos) << end.message;
        EXPECT_EQ(print_completed("narrow", dir + "/good.pwg", "image/pwg-raster", "after-" + std::to_string(n)).size(), 1u);
    }
}

// A page cut short ends its job with the row where its data ended (PAPPL 1.3 alone
// would call it completed). PAPPL waits for more of the page until the client gives up
// on its answer, so the client here gives up at once; the job's end is then looked up.
TEST_F(HostileDocuments, ARasterPageCutShortEndsItsJobWithTheRowItEndedAt) {
    const std::string half = folder.path() + "/half.pwg";
    write_raster(half, CUPS_RASTER_WRITE_PWG, 1440, 1980, 990);
    run_program("ipptool", {"-T", "1", "-t", "-f", half, "-d", "filetype=image/pwg-raster", "-d", "jobname=half",
                            app->printer_uri("narrow"), PIXOUT_PRINTERAPP_TESTS "/print-and-wait.test"});
    std::string message = ended_job_message(app->printer_uri("narrow"), "half");
    EXPECT_NE(message.find("the raster data ends at row "), std::string::npos) << message << app->log();
    EXPECT_NE(message.find(" of 1980 of page 1"), std::string::npos) << message;
    const std::string good = folder.path() + "/good.pwg";
    write_raster(good, CUPS_RASTER_WRITE_PWG, 1440, 200, 200);
    EXPECT_EQ(print_completed("narrow", good, "image/pwg-raster", "after-half").size(), 1u);
}

// A device that cannot take the printer's bytes (a full disk: a small tmpfs in the
// folder the server may write to) ends the job with the system's reason, and the other
// printers print.
TEST_F(HostileDocuments, AFullDeviceEndsTheJobSayingWhy) {
    const std::string disk = app->output_folder("full-disk");
    std::filesystem::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    ProgramResult added = app->run_command({"add", "-d", "full", "-m", "escp24_narrow", "-v", "file://" + disk});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/fine.fax";
    JobEnd end = print_and_wait(app->printer_uri("full"), fax, "application/x-velmora-fax", "to-a-full-disk");
    EXPECT_EQ(end.state, 8) << end.report;
    EXPECT_NE(end.message.find("No space left on device"), std::string::npos) << end.message << app->log();
    EXPECT_FALSE(print_completed("wide", fax, "application/x-velmora-fax", "beside-the-full-one").empty());
}

// A picture that says its resolution prints at it, centred: a 90-dot black square of a
// PNG at 180 ppi is 90 x 90 dots, interlaced or not. Colour becomes grey by its lightness: pure red (dark)
// prints more dots than pure green (light), and both some.
TEST_F(HostileDocuments, SoundPicturesPrintAtTheirSizeAndGreyByLightness) {
    const std::string dir = folder.path();
    ASSERT_EQ(run_program("sh", {"-c", "pbmmake -black 90 90 | pnmtopng -size \"7087 7087 1\" > " + dir + "/square.png"}).status, 0);
    ASSERT_EQ(run_program("sh", {"-c", "ppmmake rgb:ff/00/00 180 180 | pnmtopng > " + dir + "/red.png"}).status, 0);
    ASSERT_EQ(run_program("sh", {"-c", "ppmmake rgb:00/ff/00 180 180 | pnmtopng > " + dir + "/green.png"}).status, 0);
    ASSERT_EQ(run_program("sh", {"-c", "ppmmake rgb:ff/00/00 180 180 | pnmtojpeg > " + dir + "/red.jpg"}).status, 0);
    ASSERT_EQ(run_program("sh", {"-c", "ppmmake rgb:00/ff/00 180 180 | pnmtojpeg > " + dir + "/green.jpg"}).status, 0);
    ASSERT_EQ(run_program("sh", {"-c", "pbmmake -black 90 90 | pnmtopng -interlace -size \"7087 7087 1\" > " + dir +
                                           "/interlaced.png"}).status, 0);
    EXPECT_EQ(black_dots(print_completed("narrow", dir + "/square.png", "image/png", "square")), 90 * 90);
    EXPECT_EQ(black_dots(print_completed("narrow", dir + "/interlaced.png", "image/png", "interlaced")), 90 * 90);
    // Transparency is paper: a black square made transparent prints nothing.
    ASSERT_EQ(run_program("sh", {"-c", "pbmmake -black 90 90 | pnmtopng -transparent black > " + dir + "/clear.png"}).status, 0);
    EXPECT_EQ(black_dots(print_completed("narrow", dir + "/clear.png", "image/png", "clear")), 0);
    for (const char* kind : {"png", "jpg"}) {
        SCOPED_TRACE(kind);
        const std::string format = std::string(kind) == "png" ? "image/png" : "image/jpeg";
        int red = black_dots(print_completed("narrow", dir + "/red." + kind, format, std::string("red-") + kind));
        int green = black_dots(print_completed("narrow", dir + "/green." + kind, format, std::string("green-") + kind));
        EXPECT_GT(green, 0);
        EXPECT_GT(red, green * 3 / 2);
    }
}

}  // namespace
