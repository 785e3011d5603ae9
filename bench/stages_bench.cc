// The stages of a run, each timed on its own, so that a change to one shows its own
// effect: taking in a block's bits, decoding a block (lookups and the
// runs they place), painting runs into the band, and sending a band to the printer.
// The data is the bundled example's code stream. Reports numbers; it judges nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "band/band.h"
#include "band/placement.h"
#include "common/console.h"
#include "common/print_job.h"
#include "support/memory_port.h"
#include "decode/bit_text.h"
#include "decode/run_decoder.h"
#include "printer/prn.h"

namespace {

std::string example_code() {
    std::ifstream in(PIXOUT_EXAMPLE, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return file.substr(16);
}

// A job at its start, the console quiet, the printer counting.
struct Quiet {
    Quiet() {
        job.fine = 64;
        job.band_lines = 24;
        job.fax_width = 1728;
        job.prt_width = 2432;
        prn_attach(run, &port);
    }
    ~Quiet() {
        prn_attach(run, nullptr);
        std::fclose(null);
    }
    std::FILE* null = std::fopen("/dev/null", "w");
    PrintRun run{null, OnFailure::end_process};
    PrintJob& job = run.job;
    MemoryPort port;
};

void bits_of_a_block(benchmark::State& state) {
    std::string code = example_code();
    Quiet quiet;
    std::FILE* data = ::fmemopen(code.data(), kBlockBytes, "rb");
    attach_data_file(quiet.run, data, "example");
    for (auto _ : state) {
        std::rewind(data);
        quiet.job.bit_count = 0;
        benchmark::DoNotOptimize(read_block(quiet.run));
    }
    std::fclose(data);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockBytes);
}

// Decodes the example's text a block at a time, as the run loop does.
void decode_blocks(benchmark::State& state) {
    std::string code = example_code();
    Quiet quiet;
    std::FILE* data = ::fmemopen(code.data(), code.size(), "rb");
    attach_data_file(quiet.run, data, "example");
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (read_block(quiet.run) != 0) {
            std::rewind(data);
            quiet.job.bit_count = 0;
            quiet.job.color = 0;
        }
        decode_bits(quiet.run);
        ++blocks;
    }
    std::fclose(data);
    state.SetBytesProcessed(blocks * kBlockBytes);
}

// One text-like line: short black runs between white ones, across the page.
void paint_runs(benchmark::State& state) {
    Quiet quiet;
    PrintJob& job = quiet.job;
    job.line_no = 1;
    job.dot_mask = 0x800000;
    std::int64_t runs = 0;
    for (auto _ : state) {
        job.x_pos = 0;
        for (int i = 0; i < 200; ++i) {
            put_run(quiet.run, 0, static_cast<std::int16_t>(3 + i % 7));
            put_run(quiet.run, 1, static_cast<std::int16_t>(1 + i % 4));
        }
        runs += 400;
    }
    state.SetItemsProcessed(runs);
}

void send_band(benchmark::State& state) {
    Quiet quiet;
    for (auto _ : state) {
        quiet.job.band_dots = 1728;
        for (int c = 0; c < 1728; c += 3) quiet.run.band[static_cast<std::size_t>(c)] = 0x81C3E7;
        print_band(quiet.run);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1728 * 3 + 11));
}

}  // namespace

BENCHMARK(bits_of_a_block);
BENCHMARK(decode_blocks);
BENCHMARK(paint_runs);
BENCHMARK(send_band);
BENCHMARK_MAIN();
