// The carriages as the printer application's drivers name them (common/carriages.h).
#pragma once

#include "common/carriages.h"

// The carriage of the named driver; nullptr for a name that is none of ours.
const Carriage* carriage_named(const char* driver_name);

// The carriage width in dots of the named driver; 0 for a name that is none of ours.
int carriage_dots_of(const char* driver_name);
