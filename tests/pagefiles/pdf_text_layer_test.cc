// The text layer over many pages: the file is written in sections whose objects die with
// them, fonts included, so every section gets its font again and its words stay found.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pagefiles/pdf_document.h"
#include "pagefiles/pdf_text_layer.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

class WhiteRows : public RowSource {
public:
    const std::uint8_t* next_row() override { return row_.data(); }

private:
    std::vector<std::uint8_t> row_ = std::vector<std::uint8_t>(100, 0);
};

TEST(PdfTextLayer, WordsOfEverySectionAreFound) {
    if (run_program("pdftotext", {"-v"}).status != 0) GTEST_SKIP() << "needs pdftotext (poppler-utils)";
    TempFolder folder;
    const std::string path = folder.path() + "/many.pdf";
    PdfDocument document;
    ASSERT_EQ(document.start("many.fax", "test"), "");
    PdfTextLayer layer(PIXOUT_TEXT_FONT);
    document.set_text_layer(&layer);
    constexpr int kPages = 1203;  // past two sections of 500 pages
    for (int page = 1; page <= kPages; ++page) {
        layer.set_words({{"word" + std::to_string(page), 2, 2, 40, 12}});
        WhiteRows rows;
        ASSERT_EQ(document.add_page(rows, 800, 200, 204, 196), "") << "page " << page;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(document.write_to(fd), "");
    ::close(fd);
    for (int page : {1, 500, 501, 1000, 1001, kPages}) {
        SCOPED_TRACE(page);
        const std::string n = std::to_string(page);
        ProgramResult text = run_program("pdftotext", {"-f", n, "-l", n, path, "-"});
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("word" + n), std::string::npos) << text.out;
    }
    ProgramResult checked = run_program("qpdf", {"--check", path});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

}  // namespace
