/*
 * Copies the whole root window from the X server into a BGR picture that owns its pixels.
 */
#include "desktop.h"

#include <opencv2/imgproc.hpp>

namespace tandemreel::testing {

cv::Mat Screen::shot() const {
    const cv::Size s = size();
    XImage* image = XGetImage(display_, root(), 0, 0, static_cast<unsigned>(s.width),
                              static_cast<unsigned>(s.height), AllPlanes, ZPixmap);
    cv::Mat bgr;
    // This cv::Mat only borrows the image's bytes, so convert before XDestroyImage frees them.
    cv::cvtColor(cv::Mat(s.height, s.width, CV_8UC4, image->data,
                         static_cast<size_t>(image->bytes_per_line)),
                 bgr, cv::COLOR_BGRA2BGR);
    XDestroyImage(image);
    return bgr;
}

}  // namespace tandemreel::testing
