#include "driver/cleanup_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <cstring>

namespace corvella {
namespace {

// Written only outside the handler, with the handler reading a terminated
// string at every moment: the path is cleared first and its first byte set
// last.
char temporary_path[4096];

extern "C" void remove_and_die(int signal_number) {
    if (temporary_path[0] != '\0') ::unlink(temporary_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void install_signal_handlers() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        ::sigaction(s, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // nohup and background jobs
        struct sigaction action {};
        action.sa_handler = remove_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
    }
}

void remove_on_signal(const char* path) {
    const std::size_t n = std::strlen(path);
    if (n == 0 || n >= sizeof temporary_path) return;
    temporary_path[0] = '\0';
    std::memcpy(temporary_path + 1, path + 1, n);  // the rest, terminator included
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporary_path[0] = path[0];
}

void keep_on_signal() { temporary_path[0] = '\0'; }

}  // namespace corvella
