// The bundled examples: make-examples rebuilds them byte for byte, and each prints as
// the drawings it was made from.
#include <gtest/gtest.h>

#include "support/bitmap.h"
#include "support/fax_files.h"
#include "support/print_model.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// Runs make-examples into a temporary folder, compares each fax it writes with the committed one,
// then prints the committed fax to PBM pages and compares those with what expected_print derives
// from the rebuilt drawings.
TEST(Examples, AreRebuiltByteForByteAndPrintAsTheirDrawings) {
    TempFolder built;
    auto make = run_program(PIXOUT_EXAMPLES "/make-examples", {built.path()}, {{"FAXMAKE", FAXMAKE_BINARY}});
    ASSERT_EQ(make.status, 0) << make.err;
    struct Example {
        const char* file;
        bool fine;
        // In page order: entry n is compared with printed page n + 1.
        const char* pages[2];
    } examples[] = {
        {"fine.fax", true, {"letter.pbm", "chart.pbm"}},
        {"normal.fax", false, {"letter-normal.pbm", "chart-normal.pbm"}},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.file);
        std::string committed = std::string(PIXOUT_EXAMPLES) + "/" + example.file;
        EXPECT_EQ(read_file(built.path() + "/" + example.file), read_file(committed)) << "make-examples is not reproducible";
        // A new folder for each example, so pages left by fine.fax can't pass for those of
        // normal.fax.
        TempFolder printed;
        auto r = run_program(PIXOUT_BINARY, {committed}, {{"PIXOUT_PRINTER", "pbm:" + printed.path() + "/page-%d.pbm"}});
        ASSERT_EQ(r.status, 0) << r.out;
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(example.pages[n]);
            // The drawings come from the rebuild, so make-examples must leave them beside the
            // faxes.
            Bitmap drawing = read_pbm(built.path() + "/" + example.pages[n]);
            // Printed pages count from 1: n = 0 reads page-1.pbm.
            Bitmap page = read_pbm(printed.path() + "/page-" + std::to_string(n + 1) + ".pbm");
            std::string where;
            EXPECT_TRUE(same_dots(page, expected_print(drawing, example.fine, 1728, 1728), &where)) << where;
        }
    }
}

}  // namespace
