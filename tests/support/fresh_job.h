// A new run with a recording printer attached, so that each test begins as a new run
// would. The run ends the process on a failure, as pixout's does.
#pragma once

#include <gtest/gtest.h>

#include "common/print_job.h"
#include "printer/print_run.h"
#include "printer/prn.h"
#include "support/recording_port.h"

class FreshJob : public ::testing::Test {
protected:
    void SetUp() override { prn_attach(run, &printer); }
    void TearDown() override { prn_attach(run, nullptr); }
    RecordingPort printer;
    PrintRun run{stdout, OnFailure::end_process};
    PrintJob& job = run.job;
    Band& band = run.band;
};
