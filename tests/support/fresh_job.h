// Puts the program's state back to its start and attaches a recording printer, so that
// each test begins as a new run would.
#pragma once

#include <gtest/gtest.h>

#include "common/print_job.h"
#include "printer/prn.h"
#include "support/recording_port.h"

class FreshJob : public ::testing::Test {
protected:
    void SetUp() override {
        reset_job();
        prn_attach(&printer);
    }
    RecordingPort printer;
};
