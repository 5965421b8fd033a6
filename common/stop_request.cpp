#include "common/stop_request.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tandemreel {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How often a thread still waiting after a stop is interrupted again: a signal that comes just
// before it enters its call does not break the call off.
constexpr auto kInterruptEvery = std::chrono::milliseconds(20);

// Lock-free, so usable from a handler, and shared by whichever thread the kernel picks.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Written by the handler to wake the thread that interrupts the waits.
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void wake() {
    const char byte = 1;
    if (write(wakeFd.load(), &byte, 1) < 0) {
        // Full: the interrupting thread is awake already.
    }
}

extern "C" void recordStopSignal(int signo) {
    // The first signal decides the exit status; later ones must not interrupt the teardown.
    int none = 0;
    receivedSignal.compare_exchange_strong(none, signo);
    const int saved = errno;
    wake();
    errno = saved;
}

// Delivered to one waiting thread only, without SA_RESTART: its blocking call returns EINTR.
extern "C" void interrupted(int) {}

int interruptSignal() { return SIGRTMIN; }

std::atomic<bool> interruptHandled{false};

// The threads inside an InterruptibleWait; a thread leaves only under the lock, so none is
// signalled after it has gone.
std::mutex waitersLock;
std::vector<pthread_t>& waiters() {
    static std::vector<pthread_t> threads;
    return threads;
}

/// The thread that, once a stop signal has come, interrupts the waits until the process ends;
/// it ends with the process's own end.
class Interrupter {
public:
    Interrupter() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        // Only the handler's end must never block.
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
        readFd_ = fds[0];
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        wakeFd = fds[1];
    }
    ~Interrupter() {
        if (thread_.joinable()) {
            ending_ = true;
            wake();
            thread_.join();
        }
    }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;

private:
    void run() {
        char byte = 0;
        while (read(readFd_, &byte, 1) < 0 && errno == EINTR) {
        }
        while (!ending_) {
            {
                const std::lock_guard<std::mutex> hold(waitersLock);
                for (const pthread_t thread : waiters()) {
                    pthread_kill(thread, interruptSignal());
                }
            }
            std::this_thread::sleep_for(kInterruptEvery);
        }
    }

    int readFd_ = -1;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace

void installStopHandlers() {
    static Interrupter interrupter;

    struct sigaction wake {};
    wake.sa_handler = interrupted;
    sigemptyset(&wake.sa_mask);
    interruptHandled = sigaction(interruptSignal(), &wake, nullptr) == 0;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action {};
    action.sa_handler = recordStopSignal;
    // With the others blocked while one is handled, two signals pending together cannot nest,
    // where the later one's handler would run first and take the exit status.
    sigemptyset(&action.sa_mask);
    for (const int signo : kStopSignals) {
        sigaddset(&action.sa_mask, signo);
    }
    // The libraries' other I/O stays free of EINTR; the waits that a stop must end are
    // interrupted on their own threads.
    action.sa_flags = SA_RESTART;
    for (const int signo : kStopSignals) {
        sigaction(signo, &action, nullptr);
    }
}

int stopSignal() {
    return receivedSignal.load();
}

namespace {

std::atomic<bool> userEnded{false};

}  // namespace

void askEnd() { userEnded = true; }

bool endAsked() { return userEnded.load() || stopSignal() != 0; }

void breakOffWait(pthread_t thread) {
    if (!interruptHandled.load()) {
        return;  // the signal's default would end the process
    }
    const std::lock_guard<std::mutex> hold(waitersLock);
    const auto& threads = waiters();
    if (std::any_of(threads.begin(), threads.end(), [&](pthread_t waiting) { return pthread_equal(waiting, thread); })) {
        pthread_kill(thread, interruptSignal());
    }
}

InterruptibleWait::InterruptibleWait() {
    const std::lock_guard<std::mutex> hold(waitersLock);
    waiters().push_back(pthread_self());
}

InterruptibleWait::~InterruptibleWait() {
    const std::lock_guard<std::mutex> hold(waitersLock);
    auto& threads = waiters();
    const auto own = std::find_if(threads.begin(), threads.end(),
                                  [](pthread_t thread) { return pthread_equal(thread, pthread_self()); });
    if (own != threads.end()) {
        threads.erase(own);
    }
}

}  // namespace tandemreel
