#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tandemreel {

/// An input as the report names it.
struct ReportInput {
    std::string name;
    int width = 0;
    int height = 0;
    double fps = 0;
    std::string codec;
};

/// One of the worst pairs: what it was, and its pictures as PNG files (the reference's, the
/// compared input's, their difference).
struct ReportPair {
    std::string caption;
    std::string png[3];
};

/// One compared input: its summary as named figures, each figure over the passes (by the
/// reference's frame), the frames of its worst pairs and their pictures.
struct ReportCompared {
    int input = 2;
    std::string name;
    std::vector<std::pair<std::string, std::string>> summary;  // a figure's name, what it was
    std::vector<long> frames;
    std::vector<double> lumaPsnr;
    std::vector<double> ssimAll;
    std::vector<double> vif;  // empty where not measured
    std::vector<long> worstFrames;
    std::vector<ReportPair> worst;
};

/// The page: one self-contained HTML file, nothing fetched and nothing run: the inputs, each
/// compared input's summary, the figures' curves over the clip as SVG with the worst pairs
/// marked, and the worst pairs' pictures inside it.
std::string reportPage(const std::vector<ReportInput>& inputs, const std::vector<ReportCompared>& compared);

/// Text as HTML shows it literally.
std::string htmlText(const std::string& text);

/// Bytes as base64.
std::string base64(const std::string& bytes);

/// A figure's curve over the passes as SVG: each compared input's values (NaN left out, infinite
/// ones at the top), the frames given marked; none where no value is finite.
std::string curveSvg(const std::vector<const ReportCompared*>& compared,
                     const std::vector<double> ReportCompared::*values, const std::string& unit);

}  // namespace tandemreel
