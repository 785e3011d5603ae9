// Fax data files for tests, encoded by netpbm's pbmtog3 (an encoder that shares no
// code with the decoder under test) and wrapped in the 16-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bitmap.h"

using Bytes = std::vector<std::uint8_t>;

// The header: "VL", byte 9 with the fine bit as asked, byte 10 the width code.
Bytes fax_header(bool fine, int width_code);
// A whole fax data file: that header and the code stream.
Bytes fax_file(bool fine, int width_code, const Bytes& code);

// The code stream pbmtog3 -nofixedwidth -reversebits makes of the image: an EOL before
// every line and the six EOLs of return-to-control at the end, bits least significant
// first, as the data files store them.
Bytes encode_mh(const Bitmap& image);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
