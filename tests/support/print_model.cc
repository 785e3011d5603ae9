/*
 * Computes the dots a fax page should leave on paper, going through source lines and output
 * columns.
 */
#include "support/print_model.h"

Bitmap expected_print(const Bitmap& fax_page, bool fine, int fax_width, int prt_width) {
    bool reduce = prt_width < fax_width;
    int rows_per_line = fine ? 1 : 2;
    Bitmap out(fax_page.width, fax_page.height * rows_per_line);
    for (int line = 0; line < fax_page.height; ++line) {
        int row = (reduce ? line * prt_width / fax_width : line) * rows_per_line;
        for (int c = 0; c < fax_page.width; ++c) {
            int source = reduce ? c * fax_width / prt_width : c;
            if (!fax_page.at(source, line)) continue;
            for (int k = 0; k < rows_per_line; ++k) out.set(c, row + k);
        }
    }
    return out;
}
