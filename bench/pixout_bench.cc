// How fast pixout turns fax data into printer bytes, and that its memory does not grow
// with the document: the example fax printed whole into a port in memory that counts bytes,
// as one copy and as 20 copies of its pages. Reports numbers; it judges nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/print_job.h"
#include "support/memory_port.h"
#include "driver/pixout.h"

namespace {

// The memory port, its count handed back when the run closes it.
class CountedPort : public MemoryPort {
public:
    explicit CountedPort(long long& total) : total_(total) {}
    ~CountedPort() override { total_ += bytes; }

private:
    long long& total_;
};

// The example's code stream repeated: the header once, then copies with the final
// return-to-control of each copy standing between them as a page end.
void write_document(const std::string& path, const std::string& example, int copies) {
    std::ofstream out(path, std::ios::binary);
    out.write(example.data(), 16);
    for (int i = 0; i < copies; ++i) out.write(example.data() + 16, static_cast<std::streamsize>(example.size() - 16));
}

void print_document(benchmark::State& state) {
    std::ifstream in(PIXOUT_EXAMPLE, std::ios::binary);
    std::string example((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string path = "/tmp/pixout-bench-" + std::to_string(state.range(0)) + ".fax";
    write_document(path, example, static_cast<int>(state.range(0)));
    // The console text goes nowhere while timing; the report still reaches the terminal.
    std::fflush(stdout);
    int console = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    long long printed = 0;
    for (auto _ : state) {
        PrintRun run(stdout, OnFailure::end_process);
        long long bytes = 0;
        PrinterChoice printer{[&bytes](const JobFacts&) { return std::make_unique<CountedPort>(bytes); }, ""};
        char program[] = "pixout";
        std::vector<char*> argv{program, path.data()};
        benchmark::DoNotOptimize(run_pixout(run, 2, argv.data(), printer));
        printed += bytes;
    }
    std::fflush(stdout);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    ::close(null);
    std::remove(path.c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["printer_bytes/s"] = benchmark::Counter(static_cast<double>(printed), benchmark::Counter::kIsRate);
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

}  // namespace

BENCHMARK(print_document)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
