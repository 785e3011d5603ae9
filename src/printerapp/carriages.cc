/*
 * Looks a driver name up in kCarriages by exact comparison and gives its entry or its width in
 * dots.
 */
#include "printerapp/carriages.h"

#include <cstring>

const Carriage* carriage_named(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Carriage& c : kCarriages)
        if (std::strcmp(c.driver, name) == 0) return &c;
    return nullptr;
}

int carriage_dots_of(const char* driver_name) {
    const Carriage* c = carriage_named(driver_name);
    return c != nullptr ? c->dots : 0;
}
