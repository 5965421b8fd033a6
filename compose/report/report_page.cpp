/*
 * Builds the run's report as one string of HTML that carries its styles, its SVG curves and its
 * PNG pictures. reportPage writes the inputs, the summaries, the curves and the worst pairs in
 * that order, and calls curveSvg once for each figure, dropping the figure when an empty string
 * comes back. Names and captions pass through htmlText and picture bytes through base64 before
 * they join the markup. An input's position in the compared list picks its colour in both the
 * summary and the curves.
 */
#include "compose/report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tandemreel {

namespace {

// Each compared input's colour, in the order of their numbers.
const char* const kColours[] = {"#e8a33c", "#3cb4e8", "#7fd35a", "#e85a8c", "#b08cf0", "#f0e05a", "#5ae0c8", "#f07f5a"};

// Wraps past the last of the eight colours, so position 8 looks like position 0 again. Summary and
// curve must pass the same position for their colours to agree.
const char* colourOf(std::size_t k) { return kColours[k % (sizeof kColours / sizeof kColours[0])]; }

// The margins leave a plot of 960 - 56 - 12 = 892 by 240 - 12 - 24 = 204 units.
constexpr int kWidth = 960;
constexpr int kHeight = 240;
constexpr int kLeft = 56;  // room for the scale's numbers
constexpr int kRight = 12;
constexpr int kTop = 12;
constexpr int kBottom = 24;

// snprintf cuts a text longer than 31 characters at the buffer's end instead of writing past it.
std::string number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* const kStyle =
    "body{font-family:sans-serif;margin:24px;background:#fafafa;color:#222}"
    "table{border-collapse:collapse;margin:8px 0 16px}"
    "th,td{border:1px solid #ccc;padding:4px 8px;text-align:left}"
    "th{background:#eee}"
    "svg{background:#1c1c1c;display:block;margin:8px 0 16px}"
    "figure{display:inline-block;margin:0 12px 12px 0}"
    "figure img{display:block;max-width:100%;image-rendering:pixelated}"
    "figcaption{font-size:13px;color:#555}"
    ".pair{margin-bottom:20px}";

}  // namespace

// Both kinds of quote are replaced too, so the result fits inside an attribute as well as between
// tags. Each character is looked at once, so the ampersand of an entity just added is not escaped
// again. Bytes of UTF-8 sequences pass through unchanged.
std::string htmlText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // The exact final length, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 digits.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t k = 0;
    // Written as k + 2 < size because size - 2 would wrap round to a huge unsigned number for
    // fewer than two bytes.
    for (; k + 2 < bytes.size(); k += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over the other bytes' bits.
        // "Man" packs to 0x4D616E, whose six-bit groups 19, 22, 5 and 46 give "TWFu".
        const unsigned v = static_cast<unsigned char>(bytes[k]) << 16 | static_cast<unsigned char>(bytes[k + 1]) << 8 |
                           static_cast<unsigned char>(bytes[k + 2]);
        text += kDigits[v >> 18 & 63];
        text += kDigits[v >> 12 & 63];
        text += kDigits[v >> 6 & 63];
        text += kDigits[v & 63];
    }
    // One or two bytes may be left over, and the missing ones count as zero bits. "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    if (k < bytes.size()) {
        const bool two = k + 1 < bytes.size();
        const unsigned v = static_cast<unsigned char>(bytes[k]) << 16 |
                           (two ? static_cast<unsigned char>(bytes[k + 1]) << 8 : 0U);
        text += kDigits[v >> 18 & 63];
        text += kDigits[v >> 12 & 63];
        text += two ? kDigits[v >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

// Goes over the values twice: first to find one scale shared by all the inputs, then to draw each
// input on it. The member pointer says which figure to read, so the same code serves them all.
std::string curveSvg(const std::vector<const ReportCompared*>& compared,
                     const std::vector<double> ReportCompared::*values, const std::string& unit) {
    double low = INFINITY;
    double high = -INFINITY;
    long first = 0;
    long last = 0;
    bool any = false;
    for (const ReportCompared* c : compared) {
        // Stops at the shorter of the two lists, so a figure that was not measured, with its list
        // empty, adds neither values nor frames to the scale.
        for (std::size_t k = 0; k < (c->*values).size() && k < c->frames.size(); ++k) {
            const double v = (c->*values)[k];
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
            // Frames count towards the horizontal range even where the value is NaN or infinite,
            // so the axis still spans those passes.
            first = any ? std::min(first, c->frames[k]) : c->frames[k];
            last = any ? std::max(last, c->frames[k]) : c->frames[k];
            any = true;
        }
    }
    if (!std::isfinite(low)) {
        return "";
    }
    // A flat curve would make y() divide by zero. Values all at 40 get the scale 39.5 to 40.5,
    // which puts the curve halfway up.
    if (high - low < 1e-9) {
        low -= 0.5;
        high += 0.5;
    }
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    // With frames 0 to 100, frame 50 lands at 56 + 892 * 0.5 = 502. A single frame has no range to
    // divide by and goes to the middle of the plot.
    const auto x = [&](long frame) {
        return kLeft + (last > first ? plotWidth * static_cast<double>(frame - first) / static_cast<double>(last - first)
                                     : plotWidth / 2);
    };
    // SVG counts downwards, so the greatest value gets the smallest y: on a scale of 30 to 50, 45
    // lies at 12 + 204 * 5 / 20 = 63. Infinite values are held to the scale's ends, but NaN would
    // come through as NaN, so callers must leave it out first.
    const auto y = [&](double v) {
        const double clipped = std::isinf(v) ? (v > 0 ? high : low) : v;
        return kTop + plotHeight * (high - clipped) / (high - low);
    };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                      std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + "\">";
    // The scale: the least and the most, and the frames at either end.
    const int decimals = high - low < 0.1 ? 4 : 2;
    svg += "<g fill=\"#bbb\" font-size=\"11\" font-family=\"sans-serif\">";
    // The added 4 lowers the baseline so that the text sits about level with its line. A narrow
    // scale such as 0.9812 to 0.9874 gets four decimals, as two would show little of the
    // difference.
    svg += "<text x=\"4\" y=\"" + number(y(high) + 4, 1) + "\">" + number(high, decimals) + "</text>";
    svg += "<text x=\"4\" y=\"" + number(y(low) + 4, 1) + "\">" + number(low, decimals) + "</text>";
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kHeight - 6) + "\">frame " +
           std::to_string(first) + "</text>";
    svg += "<text x=\"" + std::to_string(kWidth - kRight) + "\" y=\"" + std::to_string(kHeight - 6) +
           "\" text-anchor=\"end\">frame " + std::to_string(last) + "</text>";
    svg += "<text x=\"" + std::to_string(kWidth / 2) + "\" y=\"" + std::to_string(kHeight - 6) +
           "\" text-anchor=\"middle\">" + htmlText(unit) + "</text></g>";
    svg += "<g fill=\"none\" stroke=\"#444\" stroke-width=\"1\"><line x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
           number(y(high), 1) + "\" x2=\"" + std::to_string(kWidth - kRight) + "\" y2=\"" + number(y(high), 1) +
           "\"/><line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + number(y(low), 1) + "\" x2=\"" +
           std::to_string(kWidth - kRight) + "\" y2=\"" + number(y(low), 1) + "\"/></g>";
    for (std::size_t c = 0; c < compared.size(); ++c) {
        const ReportCompared& input = *compared[c];
        const std::vector<double>& v = input.*values;
        std::string points;
        for (std::size_t k = 0; k < v.size() && k < input.frames.size(); ++k) {
            // A NaN adds no point, so the line runs straight from the value before it to the one
            // after.
            if (!std::isnan(v[k])) {
                points += (points.empty() ? "" : " ") + number(x(input.frames[k]), 1) + "," + number(y(v[k]), 1);
            }
        }
        svg += "<polyline class=\"curve\" fill=\"none\" stroke=\"" + std::string(colourOf(c)) +
               "\" stroke-width=\"1.5\" points=\"" + points + "\"/>";
        // The worst pairs, ringed where they lie on the curve.
        for (const long frame : input.worstFrames) {
            // Looks the frame up by number to find its index in the values. Where a frame number
            // occurs twice, the ring goes on the first.
            const auto at = std::find(input.frames.begin(), input.frames.end(), frame);
            const std::size_t k = static_cast<std::size_t>(at - input.frames.begin());
            // The search result is tested before v[k] is read, since a frame not found gives an
            // index past the end.
            if (at != input.frames.end() && k < v.size() && !std::isnan(v[k])) {
                svg += "<circle class=\"worst\" cx=\"" + number(x(frame), 1) + "\" cy=\"" + number(y(v[k]), 1) +
                       "\" r=\"5\" fill=\"none\" stroke=\"#ff3b3b\" stroke-width=\"2\"><title>frame " +
                       std::to_string(frame) + "</title></circle>";
            }
        }
    }
    return svg + "</svg>";
}

std::string reportPage(const std::vector<ReportInput>& inputs, const std::vector<ReportCompared>& compared) {
    std::string title = "Tandemreel";
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Three inputs a, b and c give "Tandemreel: a against b, c".
        title += (k == 0 ? ": " : k == 1 ? " against " : ", ") + inputs[k].name;
    }
    std::string page = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlText(title) +
                       "</title><style>" + kStyle + "</style></head><body>\n<h1>" + htmlText(title) + "</h1>\n";
    page += "<h2>Inputs</h2>\n<table id=\"inputs\"><tr><th>Input</th><th>File</th><th>Size</th><th>Rate</th>"
            "<th>Codec</th></tr>\n";
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const ReportInput& in = inputs[k];
        page += "<tr><td>" + std::to_string(k + 1) + "</td><td>" + htmlText(in.name) + "</td><td>" +
                std::to_string(in.width) + "x" + std::to_string(in.height) + "</td><td>" + number(in.fps, 3) +
                " fps</td><td>" + htmlText(in.codec) + "</td></tr>\n";
    }
    page += "</table>\n<h2>Summary</h2>\n";
    for (std::size_t c = 0; c < compared.size(); ++c) {
        const ReportCompared& input = compared[c];
        // The number shown is the one the input carries, while the colour follows its position in
        // the list.
        page += "<table class=\"summary\"><tr><th colspan=\"2\" style=\"border-left:6px solid " +
                std::string(colourOf(c)) + "\">Input " + std::to_string(input.input) + ", " + htmlText(input.name) +
                ", against input 1</th></tr>\n";
        for (const auto& [name, value] : input.summary) {
            page += "<tr><td>" + htmlText(name) + "</td><td>" + htmlText(value) + "</td></tr>\n";
        }
        page += "</table>\n";
    }
    // curveSvg takes pointers, which hold because the compared list does not change while the page
    // is built.
    std::vector<const ReportCompared*> all;
    for (const ReportCompared& input : compared) {
        all.push_back(&input);
    }
    const struct {
        const char* heading;
        const std::vector<double> ReportCompared::*values;
        const char* unit;
    } curves[] = {
        {"Luma PSNR", &ReportCompared::lumaPsnr, "PSNR y, dB"},
        {"SSIM All", &ReportCompared::ssimAll, "SSIM All"},
        {"VIF, scale 0", &ReportCompared::vif, "VIF scale 0"},
    };
    for (const auto& curve : curves) {
        const std::string svg = curveSvg(all, curve.values, curve.unit);
        // The heading goes in only with its curve, so a figure without one finite value leaves no
        // trace on the page.
        if (!svg.empty()) {
            page += "<h2>" + std::string(curve.heading) + " over the clip</h2>\n" + svg + "\n";
        }
    }
    page += "<h2>The worst pairs</h2>\n";
    // The middle label depends on the input and is filled in below. The order must match that of
    // the pictures in ReportPair::png.
    const char* const shows[3] = {"input 1", "", "difference"};
    for (const ReportCompared& input : compared) {
        for (const ReportPair& pair : input.worst) {
            page += "<div class=\"pair\"><h3>Input " + std::to_string(input.input) + ", " + htmlText(pair.caption) +
                    "</h3>\n";
            for (int k = 0; k < 3; ++k) {
                const std::string what = k == 1 ? "input " + std::to_string(input.input) : shows[k];
                // Base64 uses only letters, digits, plus, slash and the equals sign, so it needs
                // no escaping inside the attribute.
                page += "<figure><img alt=\"" + what + "\" src=\"data:image/png;base64," + base64(pair.png[k]) +
                        "\"><figcaption>" + what + "</figcaption></figure>\n";
            }
            page += "</div>\n";
        }
    }
    return page + "</body></html>\n";
}

}  // namespace tandemreel
