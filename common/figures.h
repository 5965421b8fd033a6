#pragma once

#include "common/frame_facts.h"

#include <cmath>

namespace tandemreel {

/// One compared input's figures on one row as ffmpeg's psnr and ssim filters give them, of that
/// input against the reference: each plane's PSNR in dB (infinite where the planes are the
/// same), their average weighted by the planes' sizes, each plane's SSIM and their weighted
/// average.
struct Figures {
    bool known = false;
    int planes = 0;  // 1 for grey pictures, else 3
    bool rgb = false;  // measured as planar RGB: the planes' figures are R's, G's and B's
    double psnr[3] = {0, 0, 0};
    double psnrAverage = 0;
    double ssim[3] = {0, 0, 0};
    double ssimAll = 0;
    double mse[3] = {0, 0, 0};  // each plane's mean squared error, for the run's average
    double mseAverage = 0;
    int lumaMaximum = 255;  // the luma's largest sample: 255 for 8 bits, 1023 for 10
    bool vifKnown = false;  // measured as ffmpeg's vif filter measures the luma: its four scales
    double vif[4] = {0, 0, 0, 0};
    FrameFacts facts[2];    // the reference's frame's, the compared input's
};

/// The figures the strip and the worst rows go by.
inline double lumaPsnrOf(const Figures& figures) { return figures.psnr[0]; }
inline double ssimAllOf(const Figures& figures) { return figures.ssimAll; }
inline double ssimLumaOf(const Figures& figures) { return figures.ssim[0]; }
/// The compared input's frame's packet size and mean quantiser; NaN where not known.
inline double sizeOf(const Figures& figures) {
    return figures.facts[1].size >= 0 ? static_cast<double>(figures.facts[1].size) : NAN;
}
inline double quantiserOf(const Figures& figures) { return figures.facts[1].qp; }
/// Whether the compared input's frame is a key frame.
inline double keyOf(const Figures& figures) { return figures.facts[1].key ? 1 : 0; }

}  // namespace tandemreel
