/*
 * Opens a shared library on the first lookup and remembers the outcome, good or bad.
 */
#include "common/loaded_library.h"

#include <dlfcn.h>

bool LoadedLibrary::open() {
    if (handle_ != nullptr) return true;
    // Tested after handle_, because a missing symbol also fills failure_ and must not block later
    // lookups.
    if (!failure_.empty()) return false;
    handle_ = ::dlopen(soname_, RTLD_LAZY | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        failure_ = std::string(soname_) + " cannot be loaded" + (why != nullptr ? std::string(": ") + why : "");
        return false;
    }
    return true;
}

void* LoadedLibrary::find(const char* symbol) {
    if (!open()) return nullptr;
    void* address = ::dlsym(handle_, symbol);
    if (address == nullptr && failure_.empty()) failure_ = std::string(soname_) + " has no " + symbol;
    return address;
}
