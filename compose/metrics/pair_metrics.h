#pragma once

#include "compose/metrics/plane_figures.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

namespace tandemreel {

/// The figures of one pair as ffmpeg's psnr and ssim filters give them, of the second input
/// against the first: each plane's PSNR in dB (infinite where the planes are the same), their
/// average weighted by the planes' sizes, each plane's SSIM and their weighted average.
struct PairMetrics {
    bool known = false;
    int planes = 0;  // 1 for grey pictures, else 3
    double psnr[3] = {0, 0, 0};
    double psnrAverage = 0;
    double ssim[3] = {0, 0, 0};
    double ssimAll = 0;
    double mse[3] = {0, 0, 0};  // each plane's mean squared error, for the run's average
    double mseAverage = 0;
    int lumaMaximum = 255;  // the luma's largest sample: 255 for 8 bits, 1023 for 10
};

/// The figures the strip and the worst pairs go by.
inline double lumaPsnrOf(const PairMetrics& metrics) { return metrics.psnr[0]; }
inline double ssimAllOf(const PairMetrics& metrics) { return metrics.ssimAll; }

/// PSNR in dB of a mean squared error for samples of at most `maximum`: infinite for 0.
double psnrOf(double mse, int maximum);

/// Measures each pair, the second picture brought to the first's size and format first where
/// they differ (FFmpeg's bicubic scaler, as scale2ref does before psnr).
class PairMeter {
public:
    PairMeter();
    PairMeter(const PairMeter&) = delete;
    PairMeter& operator=(const PairMeter&) = delete;
    ~PairMeter();

    /// The figures, or none known where the first picture's format is not planar YUV or grey of
    /// 8 to 16 bits, or the second cannot be converted; `why` then says so.
    PairMetrics measure(const AVFrame& first, const AVFrame& second, std::string& why);

private:
    const AVFrame* broughtToFirst(const AVFrame& first, const AVFrame& second, std::string& why);

    struct Converted;
    std::unique_ptr<Converted> converted_;
};

/// A figure as the file writes it, to that many decimals: "inf" where it is infinite.
std::string figureText(double value, int decimals = 6);

}  // namespace tandemreel
