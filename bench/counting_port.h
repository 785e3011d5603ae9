// A printer port for the benchmarks: counts the bytes it is given and keeps none.
#pragma once

#include <cstdint>

#include "printer/printer_port.h"

class CountingPort : public PrinterPort {
public:
    CountingPort() { use_buffer(buffer_, sizeof buffer_); }
    void initialise() override {}
    bool drain_and_close() override { return make_room(); }
    long long bytes = 0;

protected:
    bool make_room() override {
        bytes += static_cast<long long>(pending());
        drop_sent(pending());
        return true;
    }

private:
    std::uint8_t buffer_[4096];
};
