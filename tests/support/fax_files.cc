/*
 * Builds fax data files in memory and moves bytes to and from disk. A bitmap becomes a code stream
 * through encode_mh, and fax_file puts the header in front of it.
 */
#include "support/fax_files.h"

#include "support/run_program.h"
#include "support/temp_folder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes fax_header(bool fine, int width_code) {
    // Bytes not set below stay zero.
    Bytes header(16, 0);
    header[0] = 'V';
    header[1] = 'L';
    header[9] = fine ? 0x40 : 0x00;
    // Keeps the low eight bits of the code.
    header[10] = static_cast<std::uint8_t>(width_code);
    return header;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes fax_file(bool fine, int width_code, const Bytes& code) {
    Bytes file = fax_header(fine, width_code);
    file.insert(file.end(), code.begin(), code.end());
    return file;
}

Bytes encode_mh(const Bitmap& image) {
    TempFolder folder;
    std::string pbm = folder.path() + "/page.pbm";
    write_pbm(image, pbm);
    // pbmtog3 writes the code to its standard output, so r.out holds binary data, zero bytes
    // included, and is copied by its full length.
    ProgramResult r = run_program("pbmtog3", {"-nofixedwidth", "-reversebits", pbm});
    if (r.status != 0) throw std::runtime_error("pbmtog3 failed (is netpbm installed?): " + r.err);
    return Bytes(r.out.begin(), r.out.end());
}
