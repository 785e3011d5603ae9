// A shared library opened only when a run needs it: the print spooler's client library,
// the PNG, TIFF and PDF libraries. Linked in, each would cost every start of the program
// instructions (loading it and the libraries it needs) that a run printing to a printer
// never uses, as much as decoding a page of text takes; a run uses one or two at most. The library is named by its soname, which the build
// takes from the library it finds, and its functions are looked up by name with the
// types of the library's own header.
#pragma once

#include <string>

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname) : soname_(soname) {}
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Opens the library once; false, with the reason in failure(), when it cannot be.
    bool open();
    const std::string& failure() const { return failure_; }

    // The function named symbol, of the type F, as the header declares it (a missing one
    // makes failure() say so and gives nullptr).
    template <class F>
    F* function(const char* symbol) {
        return reinterpret_cast<F*>(find(symbol));
    }

private:
    void* find(const char* symbol);

    const char* soname_;
    void* handle_ = nullptr;
    std::string failure_;
};
