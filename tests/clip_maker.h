#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tandemreel::testing {

/// What a generated clip looks like.
struct ClipSpec {
    int width = 64;
    int height = 48;
    double fps = 25;
    int frames = 10;
    int tag = 0;          // tells the clips of one test apart by colour: 0 to 4
    bool grey = false;    // write single-channel frames
};

/// How many frames in a row have colours of their own; frame k looks like frame k + this.
constexpr int kDistinctFrames = 225;

/// The colour of frame k of a clip with this tag: it encodes both.
cv::Vec3b frameColour(int tag, int k);

/// Reads back the frame index from a colour of a clip with this tag; -1 when it is not one.
int frameIndexOf(const cv::Vec3b& colour, int tag);

/// Frame k: its frame colour, with a white bar moving across its bottom quarter.
cv::Mat makeFrame(const ClipSpec& look, int k);

/// Writes the clip as H.264 when the path ends in .mp4 (studio-range 4:2:0, as cameras and
/// encoders give), else as Motion-JPEG; false when the library could not.
bool makeClip(const std::string& path, const ClipSpec& look);

/// Frame k of the demo's scene: a gradient, fans and grids of fine lines, text with a running
/// frame counter and a ball moving across; detail where a poor encode shows first.
cv::Mat makeSceneFrame(cv::Size size, int k);

/// Writes the scene as Motion-JPEG at that JPEG quality (1 to 100); false when it could not.
bool makeScene(const std::string& path, cv::Size size, double fps, int frames, int quality);

/// Writes the parts' frames as one stream of concatenated JPEG images, frame numbers running
/// on across parts: a stream whose frame size changes where the parts change.
void makeJpegStream(const std::string& path, const std::vector<ClipSpec>& parts);

}  // namespace tandemreel::testing
