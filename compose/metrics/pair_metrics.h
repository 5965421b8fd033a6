#pragma once

#include "common/figures.h"
#include "common/decoded_picture.h"
#include "compose/metrics/plane_figures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace tandemreel {

/// PSNR in dB of a mean squared error for samples of at most `maximum`: infinite for 0.
double psnrOf(double mse, int maximum);

/// Which of ffmpeg's filters a pixel format is negotiated for.
enum class Filter { Psnr, Ssim, Vif };

/// Whether the filter takes pictures of that pixel format as they are: planar YUV, grey and
/// planar RGB of 8 to 16 bits (the psnr filter with an alpha plane too; the vif filter grey and
/// planar YUV alone); any other is converted first.
bool filterTakes(Filter filter, int format);

/// The pixel format ffmpeg's negotiation measures two pictures in: the first's where the filter
/// takes it, else the second's where it takes that, else the one it takes that loses least of
/// the first. -1 where there is none.
int measuredFormat(Filter filter, int first, int second);

/// Measures compared inputs' pictures against the reference's as ffmpeg's psnr and ssim filters
/// would, each picture turned as it is shown first (as ffmpeg turns it by its display matrix):
/// where the pictures' pixel formats differ, both in the format ffmpeg's negotiation gives
/// (converted by its bicubic scaler, each picture's range and matrix taken as its frame gives
/// them); where their sizes differ, the compared one brought to the reference's size, as
/// scale2ref does.
class Meter {
public:
    Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    ~Meter();

    /// Each of the others against the reference, in one pass over the reference's planes for
    /// each format they are measured in, each picture turned as it is shown; for those of inputs
    /// `inputs`. None known where the pictures cannot be brought to a format both are measured
    /// in: `why` then says so, of its input (the second, the third...). VIF too where asked.
    std::vector<Figures> measure(const DecodedPicture& reference, const std::vector<DecodedPicture>& others,
                                 const std::vector<int>& inputs, std::string& why, bool vif = false);

private:
    struct Stage;
    std::vector<std::unique_ptr<Stage>> stages_;  // each conversion's scaler and picture, reused
    std::size_t used_ = 0;
    Stage& nextStage();
    /// The picture turned as shown and in that format at that size, as ffmpeg converts it.
    const AVFrame* prepared(const DecodedPicture& shown, int format, int width, int height, bool& noMemory);
    /// The format a pair is measured in by the filter, the slow search remembered.
    int formatFor(Filter filter, int first, int second);

    struct Negotiated {
        Filter filter;
        int first;
        int second;
        int format;
    };
    std::vector<Negotiated> negotiated_;  // the formats searched for: few, and the same row after row

    /// Each of the others' VIF against the reference, into their figures.
    void measureVif(const DecodedPicture& reference, const std::vector<DecodedPicture>& others,
                    const std::vector<int>& inputs, std::vector<Figures>& figures, std::string& why);
};

/// A figure as the file writes it, to that many decimals: "inf" where it is infinite.
std::string figureText(double value, int decimals = 6);

}  // namespace tandemreel
