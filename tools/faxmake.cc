// faxmake: builds a fax data file from PBM pages, for the bundled examples.
//
//   faxmake [--normal] [--width-code N] OUT.fax PAGE.pbm...
//
// Each page is encoded by netpbm's pbmtog3 (one-dimensional MH, least significant bit
// first, as the data files store it). Pages are joined at the bit level with exactly
// two EOLs between them, so every page after the first begins at line 0 and is
// announced, and the document ends with the six EOLs of return-to-control.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kEol = "000000000001";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "faxmake: %s\n", message.c_str());
    std::exit(1);
}

// Runs pbmtog3 on the page (no shell: the name is passed as it is) and returns its bytes.
std::vector<std::uint8_t> encode(const char* page) {
    int fds[2];
    if (::pipe(fds) != 0) fail("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("pbmtog3", "pbmtog3", "-nofixedwidth", "-reversebits", page, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(std::string("pbmtog3 failed on ") + page);
    return out;
}

std::string bits_of(const std::vector<std::uint8_t>& bytes) {
    std::string bits;
    for (auto byte : bytes)
        for (int i = 0; i < 8; ++i) bits += (byte >> i) & 1 ? '1' : '0';
    return bits;
}

// The page's lines without the EOLs and fill the encoder writes after the last one.
std::string page_lines(const char* page) {
    std::string bits = bits_of(encode(page));
    bits.erase(bits.find_last_of('1') + 1);
    while (bits.size() >= kEol.size() && bits.compare(bits.size() - kEol.size(), kEol.size(), kEol) == 0)
        bits.erase(bits.size() - kEol.size());
    return bits;
}

}  // namespace

int main(int argc, char** argv) {
    bool fine = true;
    int width_code = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--normal") == 0) {
            fine = false;
        } else if (std::strcmp(argv[i], "--width-code") == 0 && i + 1 < argc) {
            width_code = std::atoi(argv[++i]) & 3;
        } else {
            fail("unknown option " + std::string(argv[i]));
        }
    }
    if (argc - i < 2) fail("usage: faxmake [--normal] [--width-code N] OUT.fax PAGE.pbm...");
    const char* out_name = argv[i++];

    std::string bits;
    for (int page = i; page < argc; ++page) {
        if (page > i) bits += kEol + kEol;  // page end
        bits += page_lines(argv[page]);
    }
    for (int k = 0; k < 6; ++k) bits += kEol;  // return to control

    std::vector<std::uint8_t> file(16, 0);
    file[0] = 'V';
    file[1] = 'L';
    file[9] = fine ? 0x40 : 0x00;
    file[10] = static_cast<std::uint8_t>(width_code);
    std::vector<std::uint8_t> code((bits.size() + 7) / 8, 0);
    for (std::size_t b = 0; b < bits.size(); ++b)
        if (bits[b] == '1') code[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    file.insert(file.end(), code.begin(), code.end());

    std::FILE* out = std::fopen(out_name, "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
        fail(std::string("cannot write ") + out_name + ": " + std::strerror(errno));
    std::printf("%s: %d pages, %zu bytes\n", out_name, argc - i, file.size());
    return 0;
}
