// A printer port for tests: records every byte and plays a scripted sequence of
// ready / not-ready answers (ready for ever once the script runs out).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "printer/printer_port.h"

class RecordingPort : public PrinterPort {
public:
    void initialise() override { ++initialised; }
    bool can_take() override {
        ++polls;
        if (script.empty()) {
            return true;
        }
        bool ready = script.front();
        script.pop_front();
        return ready;
    }
    void take(std::uint8_t byte) override { bytes.push_back(byte); }
    bool drain_and_close() override { return true; }

    std::deque<bool> script;
    std::vector<std::uint8_t> bytes;
    int polls = 0;
    int initialised = 0;
};
