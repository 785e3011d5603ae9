// The two carriages the printer application's drivers stand for, and what each takes.
#pragma once

// What tells the two carriages apart. Each takes paper up to its width plus the
// quarter-inch margins on either side (letter is 8.5 inches: 8 printed on the narrow
// one); fanfold paper comes in the sizes the tractor takes.
struct Carriage {
    const char* driver;
    const char* make_and_model;
    int dots;
    const char* const* media;
    int media_count;
};

// The carriage of the named driver; nullptr for a name that is none of ours.
const Carriage* carriage_named(const char* driver_name);

// The carriage width in dots of the named driver; 0 for a name that is none of ours.
int carriage_dots_of(const char* driver_name);
