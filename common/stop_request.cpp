#include "common/stop_request.h"

#include <atomic>
#include <csignal>

namespace tandemreel {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free, so usable from a handler, and shared by whichever thread the kernel picks.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void recordStopSignal(int signo) {
    // The first signal decides the exit status; later ones must not interrupt the teardown.
    int none = 0;
    receivedSignal.compare_exchange_strong(none, signo);
}

}  // namespace

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = recordStopSignal;
    // With the others blocked while one is handled, two signals pending together cannot nest,
    // where the later one's handler would run first and take the exit status.
    sigemptyset(&action.sa_mask);
    for (const int signo : kStopSignals) {
        sigaddset(&action.sa_mask, signo);
    }
    action.sa_flags = SA_RESTART;  // keep the libraries' file I/O free of EINTR
    for (const int signo : kStopSignals) {
        sigaction(signo, &action, nullptr);
    }
}

int stopSignal() {
    return receivedSignal.load();
}

}  // namespace tandemreel
