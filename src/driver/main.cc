// pixout: prints a stored fax document on a 24-pin ESC/P printer.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "driver/pixout.h"
#include "common/console.h"
#include "common/signal_handlers.h"
#include "driver/printer_choice.h"
#include "printer/print_run.h"

namespace {

// Set by SIGTERM or SIGINT; the run looks at it after each band.
volatile std::sig_atomic_t stop_asked = 0;

extern "C" void ask_to_stop(int) { stop_asked = 1; }

// SIGTERM and SIGINT stop the run after the band it is sending, with the page fed out,
// so that the printer is left between commands. A signal the caller ignores (a run in
// the background of a script) stays ignored. Interrupted calls are restarted: the
// printer's wait goes on, and the run stops at its next band.
void stop_on_signals() {
    constexpr int kStopSignals[] = {SIGTERM, SIGINT};
    handle_signals_not_ignored(kStopSignals, ask_to_stop, true);
}

// The console must never stop or corrupt a print. A reader of standard output that goes
// away shows up as a failed write, which the console ignores and a printer back end
// reports, instead of killing the process. A standard descriptor that was closed is
// opened on /dev/null, so that neither the data file nor the printer can take its
// number and receive console text.
void prepare_process() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    // The one run of the process; its failures end the process, as they always have.
    auto run = std::make_unique<PrintRun>(stdout, OnFailure::end_process);
    run->stop_flag = &stop_asked;
    stop_on_signals();
    const std::string name = printer_from_environment();
    PrinterChoice printer{[&name](const JobFacts& facts) { return make_printer_port(name, facts); },
                          printer_forms_help()};
    const int status = run_pixout(*run, argc, argv, printer);
    if (run->stopped()) {
        say_aside(run->console, "pixout: stopped by a signal; the page was fed out\n");
        return 1;
    }
    return status;
}
