// The report's page from its parts: text shown as written, pictures as base64, curves as SVG.
#include "compose/report/report_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tandemreel {
namespace {

TEST(ReportPage, TextIsShownAsWritten) {
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"ref.mkv", "ref.mkv"},
        {"a<b>&\"c\" 'd'.mp4", "a&lt;b&gt;&amp;&quot;c&quot; &#39;d&#39;.mp4"},
        {"</title><script>x</script>", "&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(htmlText(c.text), c.html);
    }
}

TEST(ReportPage, Base64AsRfc4648GivesIt) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\x00\xfe", 3), "/wD+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64(c.bytes), c.text) << c.text;
    }
}

// A curve leaves out what is not known, puts an infinite PSNR (pictures alike) at the top, rings
// the worst pairs on it, and is not drawn where nothing is known.
TEST(ReportPage, ACurveShowsWhatIsKnownAndRingsTheWorst) {
    ReportCompared input;
    input.frames = {0, 1, 2, 3};
    input.lumaPsnr = {40, NAN, INFINITY, 30};
    input.worstFrames = {3, 1};  // the second is not known: not ringed
    const std::string svg = curveSvg({&input}, &ReportCompared::lumaPsnr, "PSNR y, dB");
    const std::string::size_type points = svg.find("points=\"");
    ASSERT_NE(points, std::string::npos) << svg;
    // 960 wide, 56 left and 12 right; 240 high, 12 above and 24 below: the values 30 to 40.
    EXPECT_EQ(svg.substr(points, svg.find('"', points + 8) - points + 1), "points=\"56.0,12.0 650.7,12.0 948.0,216.0\"");
    EXPECT_NE(svg.find("<circle class=\"worst\" cx=\"948.0\" cy=\"216.0\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<circle", svg.find("<circle") + 1), std::string::npos) << "one pair ringed";

    ReportCompared unknown;
    unknown.frames = {0, 1};
    unknown.lumaPsnr = {NAN, INFINITY};
    EXPECT_EQ(curveSvg({&unknown}, &ReportCompared::lumaPsnr, "PSNR y, dB"), "");
    EXPECT_EQ(curveSvg({&input}, &ReportCompared::vif, "VIF"), "") << "a figure not measured";
}

// The page fetches and runs nothing, and names every input.
TEST(ReportPage, ThePageStandsAloneAndNamesItsInputs) {
    ReportCompared compared;
    compared.name = "x<264>.mp4";
    compared.summary = {{"Pairs measured", "2"}};
    compared.frames = {0, 1};
    compared.lumaPsnr = {30, 31};
    compared.ssimAll = {0.9, 0.95};
    compared.worst = {{"frames 0 and 0", {"a", "b", "c"}}};
    const std::string page =
        reportPage({{"ref.mkv", 64, 48, 25, "ffv1"}, {"x<264>.mp4", 64, 48, 25, "h264"}}, {compared});
    for (const char* absent : {"<script", "src=\"http", "href=", "url(", "@import", "x<264>"}) {
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    }
    for (const char* present : {"<td>ref.mkv</td>", "<td>x&lt;264&gt;.mp4</td>", "<td>64x48</td>", "<td>h264</td>",
                                "src=\"data:image/png;base64,YQ==\"", "src=\"data:image/png;base64,Yw==\""}) {
        EXPECT_NE(page.find(present), std::string::npos) << present;
    }
}

}  // namespace
}  // namespace tandemreel
