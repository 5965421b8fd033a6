#include "common/quiet_libraries.h"

#include <opencv2/core/utils/logger.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#ifdef TANDEMREEL_HAVE_AVUTIL
extern "C" {
#include <libavutil/log.h>
}
#endif

namespace tandemreel {

namespace {

#ifdef TANDEMREEL_HAVE_AVUTIL
extern "C" void dropDecoderLog(void*, int, const char*, va_list) {}
#endif

}  // namespace

void quietLibraries() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
#ifdef TANDEMREEL_HAVE_AVUTIL
    // The video library sets the decoder's log level but leaves its callback alone.
    av_log_set_callback(dropDecoderLog);
#endif
    // The window toolkit's chatter (debug lines, its runtime-folder notice) is not ours to show.
    setenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;*.critical=false", 0);
}

SilencedStderr::SilencedStderr() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || devnull < 0) {
        if (devnull >= 0) {
            close(devnull);
        }
        return;
    }
    dup2(devnull, STDERR_FILENO);
    close(devnull);
}

SilencedStderr::~SilencedStderr() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}

}  // namespace tandemreel
