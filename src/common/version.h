// The package's version, as the build gives it.
#pragma once

#ifndef PIXOUT_VERSION
#define PIXOUT_VERSION "1.2.0"
#endif
