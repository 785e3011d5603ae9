#include "support/fax_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes fax_header(bool fine, int width_code) {
    Bytes header(16, 0);
    header[0] = 'V';
    header[1] = 'L';
    header[9] = fine ? 0x40 : 0x00;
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

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/pixout-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

Bytes encode_mh(const Bitmap& image) {
    std::string dir = make_temp_dir();
    std::string pbm = dir + "/page.pbm";
    std::string g3 = dir + "/page.g3";
    write_pbm(image, pbm);
    std::string command = "pbmtog3 -nofixedwidth -reversebits '" + pbm + "' > '" + g3 + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pbmtog3 failed (is netpbm installed?)");
    Bytes code = read_file(g3);
    std::remove(pbm.c_str());
    std::remove(g3.c_str());
    ::rmdir(dir.c_str());
    return code;
}
