#pragma once

#include <pthread.h>

namespace tandemreel {

/// Routes SIGINT, SIGTERM and SIGHUP into a request to stop after the current pass; ignores
/// SIGPIPE, so that an output whose reader went away is a failed write, not a lost recording.
void installStopHandlers();

/// The first stop signal received, or 0.
int stopSignal();

/// The user asked the run to end (ESC, the window closed): what still waits on a file the run
/// writes gives up as after a stop signal, though the exit status is the run's own.
void askEnd();
/// Whether a stop signal came or the user asked the run to end.
bool endAsked();

/// Breaks off a blocking system call of that thread, inside an InterruptibleWait, as a stop
/// signal would: the call fails with EINTR. Nothing where the stop handlers are not installed.
void breakOffWait(pthread_t thread);

/// While alive, the calling thread may block in a system call (opening a FIFO, reading a pipe)
/// that a stop must break off: once a stop signal has come, the thread is interrupted, again
/// and again until this ends, so that the call fails with EINTR instead of being restarted.
class InterruptibleWait {
public:
    InterruptibleWait();
    InterruptibleWait(const InterruptibleWait&) = delete;
    InterruptibleWait& operator=(const InterruptibleWait&) = delete;
    ~InterruptibleWait();
};

}  // namespace tandemreel
