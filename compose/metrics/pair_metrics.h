#pragma once

#include "common/figures.h"
#include "compose/metrics/plane_figures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace tandemreel {

/// PSNR in dB of a mean squared error for samples of at most `maximum`: infinite for 0.
double psnrOf(double mse, int maximum);

/// Measures a compared input's picture against the reference's, the compared one brought to the
/// reference's size and format first where they differ (FFmpeg's bicubic scaler, as scale2ref
/// does before psnr).
class Meter {
public:
    Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    ~Meter();

    /// The figures, or none known where the reference's format is not planar YUV or grey of 8
    /// to 16 bits, or the other cannot be converted; `why` then says so, of input `input` (the
    /// second, the third...).
    Figures measure(const AVFrame& reference, const AVFrame& other, int input, std::string& why);

    /// Each of the others against the reference, in one pass over the reference's planes; for
    /// those of inputs `inputs`.
    std::vector<Figures> measure(const AVFrame& reference, const std::vector<const AVFrame*>& others,
                                 const std::vector<int>& inputs, std::string& why);

private:
    struct Converted;
    const AVFrame* broughtToReference(const AVFrame& reference, const AVFrame& other, int input, Converted& to,
                                      std::string& why);

    std::vector<std::unique_ptr<Converted>> converted_;  // by the others' order
};

/// A figure as the file writes it, to that many decimals: "inf" where it is infinite.
std::string figureText(double value, int decimals = 6);

}  // namespace tandemreel
