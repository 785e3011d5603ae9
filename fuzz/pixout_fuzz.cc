// libFuzzer target: the whole run of pixout on any input, through the same function main
// calls, with only the process exit and the printer port replaced. The input is
//
//   byte 0      bit 0 set: a maxprt argument follows
//   maxprt      when asked for: up to 15 bytes, ended by '\n'
//   the rest    the fax data file
//
// Beyond the sanitizers, every input must leave a printer stream of exactly the commands
// the program sends, no bit-image line wider than the band, console text made only of
// the program's own forms, and output bounded by the input's length; and the program's
// decoder must give, run by run, what a plain decoder gives on the same code stream.
// Build with -DPIXOUT_FUZZ=ON and clang; the test suite replays the corpus and the
// regression inputs through the same checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/print_job.h"
#include "driver/pixout.h"
#include "printer/print_run.h"
#include "support/memory_port.h"
#include "support/plain_decoder.h"
#include "support/stream_shape.h"

namespace {


[[noreturn]] void broken(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what.c_str(), detail.substr(0, 2000).c_str());
    std::abort();
}

// Splits console text into its lines, each with its ending '\n' or '\r'.
std::vector<std::string> console_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) broken("console text not ended by a line end", text.substr(start));
    return lines;
}

// Whether line is exactly what printing its numbers with format gives; scan reads them.
bool is_form(const std::string& line, const char* scan, const char* format, int values) {
    int a = 0, b = 0;
    char again[64];
    if (values == 1 && std::sscanf(line.c_str(), scan, &a) == 1) {
        std::snprintf(again, sizeof again, format, a);
        return line == again;
    }
    if (values == 2 && std::sscanf(line.c_str(), scan, &a, &b) == 2) {
        std::snprintf(again, sizeof again, format, a, b);
        return line == again;
    }
    return false;
}

bool is_code_error(const std::string& line) {
    int block = 0, pending = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "MH Code error!!:%d-%d[%n", &block, &pending, &used) != 2 || used == 0) return false;
    std::string bits = line.substr(static_cast<std::size_t>(used));
    return bits.size() == static_cast<std::size_t>(pending) + 2 && bits.compare(bits.size() - 2, 2, "]\n") == 0 &&
           bits.find_first_not_of("01", 0) == bits.size() - 2;
}

// The console is the banner, then a file message, or the summary, then pages, status
// lines and perhaps a closing code error.
void check_console(const std::string& text, const std::string& name) {
    auto lines = console_lines(text);
    if (lines.empty() || lines[0] != "PIXOUT Ver 1.2 97/02/25\n") broken("no banner", text);
    std::size_t i = 1;
    auto at = [&](std::size_t k) { return k < lines.size() ? lines[k] : std::string(); };
    if (at(i) == name + " is not velmora data file.\n" || at(i).rfind(name + ": read error: ", 0) == 0) {
        if (lines.size() != 2) broken("text after the file message", text);
        return;
    }
    if (at(i) != "mode=0\n" && at(i) != "mode=64\n") broken("no mode line", text);
    bool fine = at(i++) == "mode=64\n";
    if (at(i++) != (fine ? "Quality   : Fine\n" : "Quality   : Normal\n")) broken("quality line", text);
    if (at(i) != "FAX width : 1728\n" && at(i) != "FAX width : 2048\n" && at(i) != "FAX width : 2432\n")
        broken("fax width line", text);
    ++i;
    if (is_form(at(i), "PRT width : %d", "PRT width : %d\n", 1)) {
        if (!is_form(at(i + 1), "Reduction : %d", "Reduction : %d%%\n", 1)) broken("printer width without reduction", text);
        i += 2;
    }
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_form(line, "Page %d", "Page %d\n", 1) || is_form(line, "Line %d %d", "Line %4d %4ddot\r", 2)) continue;
        if (is_code_error(line) && i + 1 == lines.size()) continue;
        broken("console line of no known form: " + line, text);
    }
}

void check_printer(const std::vector<std::uint8_t>& bytes, std::size_t input) {
    if (bytes.empty()) return;  // the run stopped before the printer was opened
    StreamShape shape = shape_of(bytes);
    if (!shape.fault.empty()) broken("printer stream: " + shape.fault, "");
    for (int n : shape.image_columns) {
        if (n > kBandColumns) broken("bit-image line of " + std::to_string(n) + " columns", "");
    }
    // A band of at most 2432 columns (7,307 bytes) needs at least one black run and
    // 12 EOLs, some 19 bytes of input.
    if (bytes.size() > 64 + 512 * input) broken("printer stream out of proportion to the input", "");
}

// The program's decoder and the plain one agree on the code stream after the header.
void check_decoder(const std::uint8_t* file, std::size_t size) {
    if (size < 16) return;
    Bytes code(file + 16, file + size);
    std::string difference = first_difference(program_decode(code), plain_decode(code));
    if (!difference.empty()) broken("the decoder differs from the plain one", difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fax_fd = ::memfd_create("fax.dat", 0);
    static const std::string name = "/proc/self/fd/" + std::to_string(fax_fd);
    std::size_t at = 0;
    std::string maxprt;
    bool has_maxprt = size > 0 && (data[at++] & 1) != 0;
    if (has_maxprt) {
        while (at < size && data[at] != '\n' && maxprt.size() < 15) maxprt += static_cast<char>(data[at++]);
        if (at < size && data[at] == '\n') ++at;
    }
    if (::ftruncate(fax_fd, 0) != 0 || ::pwrite(fax_fd, data + at, size - at, 0) != static_cast<ssize_t>(size - at)) {
        std::abort();
    }

    char* console_text = nullptr;
    std::size_t console_size = 0;
    std::FILE* console = ::open_memstream(&console_text, &console_size);
    // A run of its own for each input: a failure comes back instead of ending the process.
    auto run = std::make_unique<PrintRun>(console, OnFailure::return_failure);
    std::vector<std::uint8_t> printed;
    PrinterChoice printer{[&printed](const JobFacts&) { return std::make_unique<MemoryPort>(&printed); }, ""};
    std::string program = "pixout";
    std::string file = name;
    std::vector<char*> argv{program.data(), file.data()};
    if (has_maxprt) argv.push_back(maxprt.data());
    run_pixout(*run, static_cast<int>(argv.size()), argv.data(), printer);
    run.reset();
    std::fclose(console);
    std::string text(console_text, console_size);
    std::free(console_text);

    check_console(text, name);
    check_printer(printed, size);
    if (text.size() > 256 + 64 * size) broken("console text out of proportion to the input", "");
    check_decoder(data + at, size - at);
    return 0;
}
