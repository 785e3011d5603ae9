// What a fax page should look like on paper, worked out from the source image: fax
// line L goes to dot row L (fine) or rows 2L and 2L+1 (normal); when the printer is
// narrower, line L goes to scaled line L*prt/fax (lines sharing one are ORed) and
// output column c shows source column c*fax/prt.
#pragma once

#include "support/bitmap.h"

Bitmap expected_print(const Bitmap& fax_page, bool fine, int fax_width, int prt_width);
