#include "common/quiet_libraries.h"

#include <opencv2/core/utils/logger.hpp>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace tandemreel {

namespace {

std::atomic<DecoderErrorHook> decoderErrors{nullptr};

extern "C" void dropLibraryLog(void* from, int level, const char*, va_list) {
    if (level > AV_LOG_ERROR || from == nullptr) {
        return;
    }
    const AVClass* kind = *static_cast<const AVClass* const*>(from);
    const DecoderErrorHook hook = decoderErrors.load();
    if (hook == nullptr || kind == nullptr) {
        return;
    }
    // A codec context's class tells a decoder from an encoder only when asked of the context.
    const AVClassCategory category = kind->get_category != nullptr ? kind->get_category(from) : kind->category;
    if (category == AV_CLASS_CATEGORY_DECODER && std::strcmp(kind->class_name, "AVCodecContext") == 0) {
        hook(from);
    }
}

}  // namespace

void onDecoderErrors(DecoderErrorHook hook) { decoderErrors = hook; }

void quietLibraries() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    // FFmpeg's libraries report damaged input and the like through this callback; the program
    // says what matters in its own lines.
    av_log_set_callback(dropLibraryLog);
    // The window toolkit's chatter (debug lines, its runtime-folder notice) is not ours to show.
    setenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;*.critical=false", 0);
}

}  // namespace tandemreel
