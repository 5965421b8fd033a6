#include "common/stop_request.h"

#include <csignal>
#include <initializer_list>

namespace tandemreel {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void recordStopSignal(int signo) {
    // The first signal decides the exit status; later ones must not interrupt the teardown.
    if (receivedSignal == 0) {
        receivedSignal = signo;
    }
}

}  // namespace

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = recordStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // keep the libraries' file I/O free of EINTR
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signo, &action, nullptr);
    }
}

int stopSignal() {
    return receivedSignal;
}

}  // namespace tandemreel
