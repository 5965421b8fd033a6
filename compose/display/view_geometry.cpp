/*
 * Works out where two inputs lie in one picture and how a shared zoom and pan maps onto them.
 * Positions are kept in the pixels of a common scene, the size of the larger input, so one centre
 * serves inputs of different sizes. A geometry holds two sets of rectangles: the places, used
 * while the view is fitted, and the panes, used once it is zoomed. paneMappingIn() chooses between
 * them, and hit tests go through it so that they agree with the mapping. Zooming, panning and
 * resizing take a position and return a new one, and none of the functions keeps state.
 */
#include "compose/display/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace tandemreel {

namespace {

// Each notch of the wheel zooms in or out by a quarter.
constexpr double kZoomANotch = 1.25;

// The right and bottom edges are left out, so a point on the border of two touching panes belongs
// to one of them.
bool holds(const PixelRect& rect, double x, double y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

// Picture pixels a scene pixel at the position.
double pictureScale(const ViewGeometry& geometry, const ViewPosition& position) {
    return geometry.fit * position.zoom;
}

double mostZoom(const ViewGeometry& geometry) {
    return std::max(1.0, kMostPicturePixelsAPixel / geometry.fit);
}

// Keeps the scene within the panes where it fills them; centred where it does not.
ViewPosition clamped(const ViewGeometry& geometry, ViewPosition position) {
    const double scale = pictureScale(geometry, position);
    const auto along = [](double centre, double room, double scene) {
        const double half = room / 2;
        // room is the stretch of scene the pane shows. With 800 of 1920 in view the centre stays
        // within 400 and 1520; with the whole scene in view it is 960. Testing this first also
        // keeps the clamp's lower bound from passing its upper one.
        return 2 * half >= scene ? scene / 2 : std::clamp(centre, half, scene - half);
    };
    const PixelRect& pane = geometry.panes[0];
    position.centreX = along(position.centreX, pane.width / scale, geometry.sceneWidth);
    position.centreY = along(position.centreY, pane.height / scale, geometry.sceneHeight);
    return position;
}

// Where the layout splits the room the two pictures take: each gets an equal share of it,
// the gap between them kept.
void splitRoom(ViewGeometry& geometry, bool vertical) {
    const PixelRect& a = geometry.places[0];
    const PixelRect& b = geometry.places[1];
    // Places of equal size already share the room equally, so they serve as the panes unchanged.
    if (a.width == b.width && a.height == b.height) {
        geometry.panes[0] = a;
        geometry.panes[1] = b;
        return;
    }
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    if (vertical) {
        const int gap = std::max(0, b.y - (a.y + a.height));
        const int room = bottom - top - gap;
        geometry.panes[0] = {left, top, right - left, room / 2};
        geometry.panes[1] = {left, top + room / 2 + gap, right - left, room - room / 2};
    } else {
        // Places at 0 to 1000 and 1010 to 1510 leave a gap of 10 and a room of 1500, so the panes
        // are 750 wide and the second starts at 760. An odd pixel goes to the second pane, and
        // places that overlap count as having no gap.
        const int gap = std::max(0, b.x - (a.x + a.width));
        const int room = right - left - gap;
        geometry.panes[0] = {left, top, room / 2, bottom - top};
        geometry.panes[1] = {left + room / 2 + gap, top, room - room / 2, bottom - top};
    }
}

// The inputs' sizes and the scene they are shown in: the larger input's picture.
ViewGeometry sceneOf(int width1, int height1, int width2, int height2) {
    ViewGeometry geometry;
    // Sizes are raised to at least 1 because the scene and input sizes are divided by later.
    geometry.inputWidth[0] = std::max(width1, 1);
    geometry.inputHeight[0] = std::max(height1, 1);
    geometry.inputWidth[1] = std::max(width2, 1);
    geometry.inputHeight[1] = std::max(height2, 1);
    // The areas are multiplied as long long so that large sizes do not overflow an int. Of two
    // equal areas the first input's is the scene.
    const bool firstLarger = static_cast<long long>(geometry.inputWidth[0]) * geometry.inputHeight[0] >=
                             static_cast<long long>(geometry.inputWidth[1]) * geometry.inputHeight[1];
    const int larger = firstLarger ? 0 : 1;
    geometry.sceneWidth = geometry.inputWidth[larger];
    geometry.sceneHeight = geometry.inputHeight[larger];
    return geometry;
}

}  // namespace

ViewGeometry viewGeometryFor(const CanvasLayout& places, int width1, int height1, int width2,
                             int height2, bool vertical) {
    ViewGeometry geometry = sceneOf(width1, height1, width2, height2);
    geometry.places[0] = places.first;
    geometry.places[1] = places.second;
    splitRoom(geometry, vertical);
    // 0 marks that no pane has been measured yet. The smaller fit of the two wins, so the whole
    // scene fits in either pane: a 1920x1080 scene in a 960x1080 pane gives 0.5.
    geometry.fit = 0;
    for (const PixelRect& pane : geometry.panes) {
        const double fit = std::min(pane.width / geometry.sceneWidth, pane.height / geometry.sceneHeight);
        geometry.fit = geometry.fit == 0 ? fit : std::min(geometry.fit, fit);
    }
    // Panes without a size would give a fit of 0, and the scale made from it is divided by when
    // zooming and panning.
    if (geometry.fit <= 0) {
        geometry.fit = 1;
    }
    return geometry;
}

ViewPosition fittedView(const ViewGeometry& geometry) {
    return {1, geometry.sceneWidth / 2, geometry.sceneHeight / 2};
}

ViewGeometry filledPanes(ViewGeometry geometry, const PixelRect& canvas, int width, int height, bool vertical) {
    // The margins around the canvas in the picture: a canvas 1600 wide at column 160 of a 1920
    // picture leaves 160 on either side. Side by side, the first pane takes the left margin and
    // the second the right one, and both take the top and bottom. The places keep their size, so
    // the fitted view is not affected.
    const int left = canvas.x;
    const int top = canvas.y;
    const int right = width - (canvas.x + canvas.width);
    const int bottom = height - (canvas.y + canvas.height);
    for (int k = 0; k < 2; ++k) {
        PixelRect& pane = geometry.panes[k];
        // Every edge but the one between the two reaches out.
        const bool first = k == 0;
        if (vertical || first) {
            pane.x -= left;
            pane.width += left;
        }
        if (vertical || !first) {
            pane.width += right;
        }
        if (!vertical || first) {
            pane.y -= top;
            pane.height += top;
        }
        if (!vertical || !first) {
            pane.height += bottom;
        }
    }
    return geometry;  // the fit stays the places': zooming in goes on from where they were
}

ViewGeometry wipeGeometryFor(int pictureWidth, int pictureHeight, int width1, int height1, int width2,
                             int height2) {
    ViewGeometry geometry = sceneOf(width1, height1, width2, height2);
    const PixelRect whole{0, 0, std::max(pictureWidth, 1), std::max(pictureHeight, 1)};
    geometry.fit = std::min(whole.width / geometry.sceneWidth, whole.height / geometry.sceneHeight);
    // Fitted, the scene's aspect kept, in the middle.
    const int width = std::clamp(static_cast<int>(std::lround(geometry.sceneWidth * geometry.fit)), 1, whole.width);
    // Rounding could give 0 or a pixel more than the picture has; the clamp keeps the rectangle
    // inside it and never empty.
    const int height =
        std::clamp(static_cast<int>(std::lround(geometry.sceneHeight * geometry.fit)), 1, whole.height);
    // Both inputs get the same rectangles, so they lie on top of each other. A 1920x1080 scene in
    // a 960x1000 picture has a fit of 0.5 and a place of 960x540 starting at row 230; zoomed, the
    // whole picture is used.
    const PixelRect middle{(whole.width - width) / 2, (whole.height - height) / 2, width, height};
    for (int k = 0; k < 2; ++k) {
        geometry.places[k] = middle;
        geometry.panes[k] = whole;
    }
    return geometry;
}

PaneMapping paneMapping(const ViewGeometry& geometry, const ViewPosition& position, int k) {
    return paneMappingIn(geometry, position, k, k);
}

// k picks the input whose pixels are mapped and place the rectangle they go to; the two differ
// when an input is shown in the other's place.
PaneMapping paneMappingIn(const ViewGeometry& geometry, const ViewPosition& position, int k, int place) {
    const double inputWidth = geometry.inputWidth[k];
    const double inputHeight = geometry.inputHeight[k];
    PaneMapping mapping;
    // Fitted, the input is stretched to fill its place, each axis by its own scale.
    if (position.fitted()) {
        mapping.pane = geometry.places[place];
        mapping.scaleX = mapping.pane.width / inputWidth;
        mapping.scaleY = mapping.pane.height / inputHeight;
        return mapping;
    }
    const double scale = pictureScale(geometry, position);
    mapping.pane = geometry.panes[place];
    // An input smaller than the scene is enlarged to cover it, so both show the same part: at a
    // scale of 2, an input 960 wide in a 1920 scene gets a scaleX of 4.
    mapping.scaleX = scale * geometry.sceneWidth / inputWidth;
    mapping.scaleY = scale * geometry.sceneHeight / inputHeight;
    // The input's column at the pane's left edge: the centre less half the stretch in view, turned
    // into input pixels. With centre 960, a pane 960 wide and a scale of 2 that is 960 - 240 = 720
    // in the scene, or 360 in an input 960 wide.
    mapping.originX =
        (position.centreX - mapping.pane.width / 2.0 / scale) * inputWidth / geometry.sceneWidth;
    mapping.originY =
        (position.centreY - mapping.pane.height / 2.0 / scale) * inputHeight / geometry.sceneHeight;
    return mapping;
}

// Tests the rectangles of the current zoom and gives the first that holds the point, or -1. In a
// wipe both are the same, so the answer there is 0 or -1.
int inputAt(const ViewGeometry& geometry, const ViewPosition& position, double x, double y) {
    for (int k = 0; k < 2; ++k) {
        if (holds(paneMapping(geometry, position, k).pane, x, y)) {
            return k;
        }
    }
    return -1;
}

ScenePoint sceneAt(const ViewGeometry& geometry, const ViewPosition& position, double x, double y) {
    const int k = inputAt(geometry, position, x, y);
    if (k < 0) {
        return {};
    }
    // Runs the mapping backwards, from picture to input pixel, and then scales that to the scene,
    // so the same spot in either pane gives the same scene point.
    const PaneMapping mapping = paneMapping(geometry, position, k);
    const double inputX = (x - mapping.pane.x) / mapping.scaleX + mapping.originX;
    const double inputY = (y - mapping.pane.y) / mapping.scaleY + mapping.originY;
    return {true, inputX * geometry.sceneWidth / geometry.inputWidth[k],
            inputY * geometry.sceneHeight / geometry.inputHeight[k]};
}

ViewPosition zoomedAt(const ViewGeometry& geometry, const ViewPosition& position, double x,
                      double y, double notches) {
    // Notches may be fractions or negative: two notches in multiply the zoom by 1.5625, and two
    // out undo it.
    const double zoom = std::min(position.zoom * std::pow(kZoomANotch, notches), mostZoom(geometry));
    // The small tolerance lets rounding left over from zooming in and out again still end in the
    // exactly fitted view.
    if (zoom <= 1 + 1e-9) {
        return fittedView(geometry);
    }
    // Must be read with the old position, before the zoom changes: this is the scene point to be
    // kept under the pointer.
    const ScenePoint under = sceneAt(geometry, position, x, y);
    ViewPosition zoomed = position;
    zoomed.zoom = zoom;
    if (!under.found) {
        return clamped(geometry, zoomed);  // over neither picture: about the middle
    }
    zoomed.centreX = under.x;
    zoomed.centreY = under.y;
    // Looked up again with the new position, because leaving the fitted view changes which
    // rectangles are in use. If the pointer is now in neither, the point found stays the centre.
    const int k = inputAt(geometry, zoomed, x, y);
    if (k >= 0) {
        const PixelRect& pane = geometry.panes[k];
        const double scale = pictureScale(geometry, zoomed);
        // The point is at the pane's middle by now; this moves it back under the pointer. With the
        // pointer 100 pixels right of the middle and a scale of 2, the centre goes 50 scene pixels
        // left. Near the scene's edge the clamp below may shift it again.
        zoomed.centreX -= (x - (pane.x + pane.width / 2.0)) / scale;
        zoomed.centreY -= (y - (pane.y + pane.height / 2.0)) / scale;
    }
    return clamped(geometry, zoomed);
}

ViewPosition resized(const ViewGeometry& from, const ViewGeometry& to, const ViewPosition& position) {
    // Without a scene to come from there is no centre to carry over, and a fitted view stays
    // fitted at the new size.
    if (position.fitted() || from.sceneWidth <= 0 || from.sceneHeight <= 0) {
        return fittedView(to);
    }
    ViewPosition moved = position;
    moved.zoom = std::min(position.zoom, mostZoom(to));
    // The centre keeps its share of the scene: 480 of 1920 becomes 320 of 1280. The zoom is
    // relative to the fit, so it is kept as it is, up to the new geometry's limit.
    moved.centreX = position.centreX / from.sceneWidth * to.sceneWidth;
    moved.centreY = position.centreY / from.sceneHeight * to.sceneHeight;
    return clamped(to, moved);
}

ViewPosition pannedBy(const ViewGeometry& geometry, const ViewPosition& position, double dx,
                      double dy) {
    if (position.fitted()) {
        return position;
    }
    const double scale = pictureScale(geometry, position);
    ViewPosition panned = position;
    // The centre moves against the drag so that the picture follows the pointer: 30 pixels to the
    // right at a scale of 1.5 move it 20 scene pixels left.
    panned.centreX -= dx / scale;
    panned.centreY -= dy / scale;
    return clamped(geometry, panned);
}

}  // namespace tandemreel
