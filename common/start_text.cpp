/*
 * Reads a start position from text as either a frame number or a time, the last character deciding
 * which. Both parsers take the whole string or nothing, and need a non-null pointer.
 */
#include "common/start_text.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tandemreel {

namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<int> parseWholeNumber(const char* text) {
    const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
    if (*digits == '\0') {
        return std::nullopt;
    }
    long long value = 0;
    for (const char* at = digits; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return std::nullopt;
        }
        value = value * 10 + (*at - '0');
        // Checked after each digit, so the value never grows far enough to overflow long long,
        // however long the text.
        if (value > INT_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<int>(*text == '-' ? -value : value);
}

std::optional<StartAt> parseStart(const char* text) {
    const std::string_view written = text;
    if (!written.empty() && (written.back() == 's' || written.back() == 'S')) {
        const std::string number(written.substr(0, written.size() - 1));
        char* end = nullptr;
        // strtod would skip leading white space, so that is refused first; `end` then stays null,
        // which the next test catches.
        const double seconds = number.empty() || isCSpace(number[0]) ? -1 : std::strtod(number.c_str(), &end);
        // Written as !(seconds >= 0) so that NaN is refused too; infinity fails the upper limit.
        if (end == nullptr || *end != '\0' || !(seconds >= 0) || seconds > 1e9) {
            return std::nullopt;
        }
        StartAt at;
        at.seconds = seconds;
        return at;
    }
    const std::optional<int> frame = parseWholeNumber(text);
    if (!frame || *frame < 0) {
        return std::nullopt;
    }
    StartAt at;
    at.frame = *frame;
    return at;
}

}  // namespace tandemreel
