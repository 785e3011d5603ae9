// The package's version: the project's version in CMakeLists.txt, which the build gives
// every unit as PIXOUT_VERSION. It is written nowhere else.
#pragma once

#ifndef PIXOUT_VERSION
#error "the build gives PIXOUT_VERSION, the version of project() in CMakeLists.txt"
#endif
