// The shape of a pixout printer stream, checked strictly: ESC @ and ESC 3 24 once at
// the start, then only bit-image lines (ESC $ 0 0, ESC * 39, the count, exactly that
// many columns of three bytes, CR LF), empty lines (CR LF) and form feeds. Anything
// else, or a stream cut short, is a fault.
#pragma once

#include <string>
#include <vector>

#include "support/fax_files.h"

struct StreamShape {
    std::vector<int> image_columns;  // the count of each bit-image line, in order
    int empty_lines = 0;             // CR LF without an image
    int form_feeds = 0;
    bool all_columns_blank = true;
    std::string fault;  // empty when the stream is well formed
};

StreamShape shape_of(const Bytes& stream);
