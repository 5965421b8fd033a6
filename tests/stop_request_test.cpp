#include "common/stop_request.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tandemreel {
namespace {

// Each case runs in a process of its own (one test per ctest entry), so the handlers and the
// recorded signal start fresh.
TEST(StopRequest, SignalsPendingTogetherKeepTheFirstOne) {
    installStopHandlers();
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Held back, then released together: as when the process was not scheduled between two
    // kill() calls. The kernel takes the lower number first.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, nullptr), 0);
    raise(SIGINT);
    raise(SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &stops, nullptr), 0);
    EXPECT_EQ(stopSignal(), SIGINT);
}

}  // namespace
}  // namespace tandemreel
