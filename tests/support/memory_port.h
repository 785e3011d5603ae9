// A printer port in memory, for the fuzz target and the benchmarks: a 4 KiB buffer like
// the real ports', handed on at once whenever it fills, to a vector that keeps every byte
// or, without one, to a count alone.
#pragma once

#include <cstdint>
#include <vector>

#include "printer/printer_port.h"

class MemoryPort : public PrinterPort {
public:
    explicit MemoryPort(std::vector<std::uint8_t>* kept = nullptr) : kept_(kept) { use_buffer(buffer_, sizeof buffer_); }
    void open_printer() override {}
    bool drain_and_close() override { return hand_on_pending(); }
    long long bytes = 0;  // taken so far

protected:
    bool hand_on_pending() override {
        bytes += static_cast<long long>(pending());
        if (kept_ != nullptr) kept_->insert(kept_->end(), pending_bytes(), pending_bytes() + pending());
        drop_sent(pending());
        return true;
    }

private:
    std::vector<std::uint8_t>* kept_;
    std::uint8_t buffer_[4096];
};
