/*
 * Installs one handler for several signals, reading each signal's present action before replacing
 * it.
 */
#include "common/signal_handlers.h"

#include <csignal>

void handle_signals_not_ignored(std::span<const int> signals, void (*handler)(int), bool restart_calls) {
    struct sigaction now {};
    now.sa_handler = handler;
    sigemptyset(&now.sa_mask);
    for (int s : signals) sigaddset(&now.sa_mask, s);
    now.sa_flags = restart_calls ? SA_RESTART : 0;
    for (int s : signals) {
        struct sigaction before {};
        // With a null new action, sigaction only reports, so an ignored signal is never disturbed.
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) ::sigaction(s, &now, nullptr);
    }
}
