// A shared library opened only when a run needs it. Only the print spooler's client
// library is opened this way, by pixout for lp:. Linked in, it and the thirty libraries
// it needs would be loaded by every run of the program, most of which print to a device
// and never use it. The library is named by its soname, written once in the source that
// opens it, and declared in the program's .note.dlopen (see DlopenNote), so that
// packaging tools know of it although the program does not link it. Its functions are
// looked up by name with the types of the library's own header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname) : soname_(soname) {}
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Opens the library once; false, with the reason in failure() ("SONAME cannot be
    // loaded: what the loader said"), when it cannot be.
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

// An ELF note that declares a library the program opens at run time, in the format that
// systemd and distribution tools read from a .note.dlopen section:
//
//   namesz 4 | descsz N | type 0x407c0c0a | "FDO\0" | JSON text, NUL-terminated, padded to 4
//
// where the JSON is a list of {"feature", "description", "priority", "soname": [...]}.
// An aggregate, so that the compiler keeps it read-only, as a note must be.
template <std::size_t N>
struct DlopenNote {
    std::uint32_t name_size;
    std::uint32_t description_size;
    std::uint32_t type;
    char owner[4];
    alignas(4) char description[N];
};

// Puts a DlopenNote of json, a string literal, into the program's .note.dlopen section.
// AddressSanitizer must not pad it with a red zone, which would be read as notes too
// (clang's would; gcc leaves variables with a section of their own alone).
#ifdef __clang__
#define PIXOUT_NOT_SANITIZED [[clang::no_sanitize("address")]]
#else
#define PIXOUT_NOT_SANITIZED
#endif
#define PIXOUT_DLOPEN_NOTE(name, json)                                                               \
    PIXOUT_NOT_SANITIZED [[gnu::used, gnu::section(".note.dlopen")]] alignas(4) constexpr DlopenNote< \
        sizeof(json)>                                                                                \
        name = {4, sizeof(json), 0x407c0c0a, "FDO", json}
