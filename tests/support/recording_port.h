// A printer port for tests: records every byte and plays a scripted sequence of
// ready / not-ready answers (ready for ever once the script runs out). It has no buffer
// of its own, so it is asked before every byte, and each byte lands in bytes at once.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "printer/printer_port.h"

class RecordingPort : public PrinterPort {
public:
    void open_printer() override { ++opened; }
    bool drain_and_close() override { return true; }

    std::deque<bool> script;
    std::vector<std::uint8_t> bytes;
    int polls = 0;
    int opened = 0;

protected:
    bool hand_on_pending() override {
        ++polls;
        bool ready = script.empty() || script.front();
        if (!script.empty()) script.pop_front();
        if (!ready) return false;
        bytes.push_back(0);  // the place of the byte about to be taken
        use_buffer(&bytes.back(), 1);
        return true;
    }
};
