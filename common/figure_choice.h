#pragma once

#include <optional>

namespace tandemreel {

/// The figures a run measures for its file and summary: PSNR (with its mean squared errors),
/// SSIM and VIF.
struct FigureChoice {
    bool psnr = true;
    bool ssim = true;
    bool vif = false;
};

/// A list of figures as written: names from psnr, ssim and vif (ASCII case ignored) between
/// commas, each at most once; nothing where the list is empty or names anything else.
std::optional<FigureChoice> parseFigureChoice(const char* text);

}  // namespace tandemreel
