/*
 * Turns a list such as "PSNR,vif" into the figures to measure, refusing the whole list at the
 * first bad name.
 */
#include "common/figure_choice.h"

#include <cctype>
#include <string>

namespace tandemreel {

namespace {

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::optional<FigureChoice> parseFigureChoice(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    // All off, unlike the type's defaults, so that a flag already on below means a repeated name.
    FigureChoice choice{false, false, false};
    const std::string list = text;
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type comma = list.find(',', from);
        const std::string name = lowered(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        bool* named = name == "psnr" ? &choice.psnr : name == "ssim" ? &choice.ssim : name == "vif" ? &choice.vif : nullptr;
        if (named == nullptr || *named) {
            return std::nullopt;
        }
        *named = true;
        if (comma == std::string::npos) {
            return choice;
        }
        // After a trailing comma this equals the list's length, so the next name is empty and is
        // refused.
        from = comma + 1;
    }
}

}  // namespace tandemreel
