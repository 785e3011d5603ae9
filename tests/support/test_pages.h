// Test pages drawn in code, so that every fixture can be rebuilt from its description.
#pragma once

#include <string>

#include "decode/mh_codes.h"
#include "support/bitmap.h"
#include "support/fax_files.h"

// A chart of the features that go wrong in a fax printer: a full-width black line,
// single-dot lines and columns at the edges, a diagonal, a checkerboard, blocks that
// cross band boundaries and a patch of noise. Its first dot is white, so line 0 starts
// with a white run. seed varies the noise.
Bitmap test_chart(int width, int height, unsigned seed);

// Bit strings ('0' and '1', least significant bit of each byte first) and back.
std::string to_bits(const Bytes& bytes);
Bytes from_bits(const std::string& bits);

// An EOL as the fewest bits that make one.
inline const std::string kEolBits = "000000000001";
// The bits of one entry of the code tables.
std::string code_bits(const CodeEntry& entry);

// The code stream of pbmtog3 with the EOLs it writes after the last line (its
// return-to-control, and the zero fill after it) replaced by keep_eols EOLs: 2 is a plain page end, 6 the full sequence.
std::string page_bits(const Bitmap& page, int keep_eols);
