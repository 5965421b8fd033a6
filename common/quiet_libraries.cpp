#include "common/quiet_libraries.h"

#include <opencv2/core/utils/logger.hpp>

#include <cstdarg>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace tandemreel {

namespace {

extern "C" void dropLibraryLog(void*, int, const char*, va_list) {}

}  // namespace

void quietLibraries() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    // FFmpeg's libraries report damaged input and the like through this callback; the program
    // says what matters in its own lines.
    av_log_set_callback(dropLibraryLog);
    // The window toolkit's chatter (debug lines, its runtime-folder notice) is not ours to show.
    setenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;*.critical=false", 0);
}

}  // namespace tandemreel
