/*
 * Maps between canvas pixels, a scene shared by the inputs, and each input's own pixels, so that
 * inputs of different sizes show the same spot while zoomed and panned. The scene has the largest
 * input's size, and a position is a zoom with a centre in scene pixels. viewGeometryFor and
 * wipeGeometryFor build the geometry, and paneMappingIn combines it with a position into a
 * rectangle, scales and origin, on which inputAt and sceneAt rest. A fitted position draws in the
 * places, any other in the panes.
 */
#include "compose/layout/view_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tandemreel {

namespace {

// Each notch of the wheel zooms in or out by a quarter.
constexpr double kZoomANotch = 1.25;

// The right and bottom edges lie outside, so a point on the border of two touching rectangles
// belongs to one of them.
bool holds(const PixelRect& rect, double x, double y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

// Picture pixels a scene pixel at the position.
double pictureScale(const ViewGeometry& geometry, const ViewPosition& position) {
    return geometry.fit * position.zoom;
}

// The zoom at which a scene pixel spans kMostPicturePixelsAPixel picture pixels, but no less than
// 1, so the fitted view stays within the limit where fit is already larger than that.
double mostZoom(const ViewGeometry& geometry) {
    return std::max(1.0, kMostPicturePixelsAPixel / geometry.fit);
}

// Keeps the scene within the panes where it fills them; centred where it does not.
ViewPosition clamped(const ViewGeometry& geometry, ViewPosition position) {
    const double scale = pictureScale(geometry, position);
    // The room is the stretch of scene a pane shows. In a scene of 1000, a room of 400 keeps the
    // centre from 200 to 800, and a room of 1000 or more puts it at 500. Testing this first also
    // keeps std::clamp from getting a low bound above its high one.
    const auto along = [](double centre, double room, double scene) {
        const double half = room / 2;
        return 2 * half >= scene ? scene / 2 : std::clamp(centre, half, scene - half);
    };
    // One position serves every pane, so the first pane's size sets the limits.
    const PixelRect& pane = geometry.panes[0];
    position.centreX = along(position.centreX, pane.width / scale, geometry.sceneWidth);
    position.centreY = along(position.centreY, pane.height / scale, geometry.sceneHeight);
    return position;
}

// Place k's cell in the places' grid.
int columnOf(const ViewGeometry& geometry, std::size_t k) { return static_cast<int>(k) % geometry.columns; }
int rowOf(const ViewGeometry& geometry, std::size_t k) { return static_cast<int>(k) / geometry.columns; }

// The room between the places of neighbouring columns (rows, across): what the layout keeps
// between them, scaled.
int gapBetween(const ViewGeometry& geometry, bool across) {
    const int cells = across ? geometry.columns : (static_cast<int>(geometry.places.size()) + geometry.columns - 1) /
                                                      std::max(geometry.columns, 1);
    // Negative means no gap measured yet, so that a true gap of 0 is not mistaken for a missing
    // one.
    int gap = -1;
    for (int cell = 1; cell < cells; ++cell) {
        int before = INT_MIN;  // the far edge of the cell before
        int after = INT_MAX;   // the near edge of this one
        for (std::size_t k = 0; k < geometry.places.size(); ++k) {
            const PixelRect& place = geometry.places[k];
            const int at = across ? columnOf(geometry, k) : rowOf(geometry, k);
            if (at == cell - 1) {
                before = std::max(before, across ? place.x + place.width : place.y + place.height);
            } else if (at == cell) {
                after = std::min(after, across ? place.x : place.y);
            }
        }
        // Neighbouring cells are compared only where both hold a place. The narrowest gap wins,
        // and overlapping places count as 0.
        if (before != INT_MIN && after != INT_MAX) {
            gap = gap < 0 ? std::max(0, after - before) : std::min(gap, std::max(0, after - before));
        }
    }
    return std::max(gap, 0);
}

// Where the layout splits the room the places take: each gets an equal cell of it, the gaps
// between them kept.
void splitRoom(ViewGeometry& geometry) {
    const std::vector<PixelRect>& places = geometry.places;
    // Places of one size are equal cells already and serve as the panes. An empty list passes as
    // well, since all_of holds for no elements, so the bounds below are taken over at least one
    // place.
    const bool alike = std::all_of(places.begin(), places.end(), [&](const PixelRect& place) {
        return place.width == places[0].width && place.height == places[0].height;
    });
    if (alike) {
        geometry.panes = places;
        return;
    }
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const PixelRect& place : places) {
        left = std::min(left, place.x);
        top = std::min(top, place.y);
        right = std::max(right, place.x + place.width);
        bottom = std::max(bottom, place.y + place.height);
    }
    const int columns = geometry.columns;
    const int rows = (static_cast<int>(places.size()) + columns - 1) / columns;
    const int gapX = gapBetween(geometry, true);
    const int gapY = gapBetween(geometry, false);
    const int roomX = right - left - (columns - 1) * gapX;
    const int roomY = bottom - top - (rows - 1) * gapY;
    geometry.panes.clear();
    for (std::size_t k = 0; k < places.size(); ++k) {
        const int c = columnOf(geometry, k);
        const int r = rowOf(geometry, k);
        // Both edges are worked out from the whole room, not by adding up rounded widths, so the
        // last cell ends exactly at the right bound. With left 0, a room of 100, 3 columns and a
        // gap of 4, the cells start at 0, 37 and 74 and are 33, 33 and 34 wide.
        const int x = left + roomX * c / columns + c * gapX;
        const int y = top + roomY * r / rows + r * gapY;
        geometry.panes.push_back({x, y, left + roomX * (c + 1) / columns + c * gapX - x,
                                  top + roomY * (r + 1) / rows + r * gapY - y});
    }
}

// The inputs' sizes and the scene they are shown in: the largest input's picture (the first of
// those alike).
ViewGeometry sceneOf(const std::vector<PictureSize>& inputs) {
    ViewGeometry geometry;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Raised to at least 1, because the mappings divide by an input's width and height.
        geometry.inputs.push_back({std::max(inputs[k].width, 1), std::max(inputs[k].height, 1)});
        const PictureSize& size = geometry.inputs.back();
        const PictureSize& most = geometry.inputs[largest];
        // Widened before multiplying: 65536 by 65536 would overflow a 32-bit int.
        if (static_cast<long long>(size.width) * size.height > static_cast<long long>(most.width) * most.height) {
            largest = k;
        }
    }
    if (!geometry.inputs.empty()) {
        geometry.sceneWidth = geometry.inputs[largest].width;
        geometry.sceneHeight = geometry.inputs[largest].height;
    }
    return geometry;
}

}  // namespace

ViewGeometry viewGeometryFor(const CanvasLayout& places, const std::vector<PictureSize>& inputs) {
    ViewGeometry geometry = sceneOf(inputs);
    geometry.places = places.places;
    // As many places as inputs, so that one index serves both lists.
    geometry.places.resize(geometry.inputs.size());
    // Set before splitRoom, which divides by it.
    geometry.columns = std::max(places.columns, 1);
    splitRoom(geometry);
    // Zero stands for not measured yet. The smallest fit wins, so the whole scene fits each pane:
    // a scene of 1920 by 1080 in panes of 960 by 600 gives min(0.5, 0.56) = 0.5.
    geometry.fit = 0;
    for (const PixelRect& pane : geometry.panes) {
        const double fit = std::min(pane.width / geometry.sceneWidth, pane.height / geometry.sceneHeight);
        geometry.fit = geometry.fit == 0 ? fit : std::min(geometry.fit, fit);
    }
    // Without a pane to measure, fit would stay 0, and mostZoom and the mappings divide by it.
    if (geometry.fit <= 0) {
        geometry.fit = 1;
    }
    return geometry;
}

ViewPosition fittedView(const ViewGeometry& geometry) {
    return {1, geometry.sceneWidth / 2, geometry.sceneHeight / 2};
}

ViewGeometry filledPanes(ViewGeometry geometry, const PixelRect& canvas, int width, int height) {
    // The strips around the canvas within the width by height area: a canvas at x 100 and 800 wide
    // in a width of 1000 leaves 100 on either side. Only the panes take them in; the places stay,
    // so a fitted view is drawn where it was.
    const int left = canvas.x;
    const int top = canvas.y;
    const int right = width - (canvas.x + canvas.width);
    const int bottom = height - (canvas.y + canvas.height);
    const int columns = geometry.columns;
    const int rows = (static_cast<int>(geometry.panes.size()) + columns - 1) / columns;
    for (std::size_t k = 0; k < geometry.panes.size(); ++k) {
        PixelRect& pane = geometry.panes[k];
        // The edges on the grid's outside reach out; those between places stay.
        if (columnOf(geometry, k) == 0) {
            // The width grows by as much as x moves back, which keeps the pane's right edge where
            // it was.
            pane.x -= left;
            pane.width += left;
        }
        if (columnOf(geometry, k) == columns - 1) {
            pane.width += right;
        }
        if (rowOf(geometry, k) == 0) {
            pane.y -= top;
            pane.height += top;
        }
        if (rowOf(geometry, k) == rows - 1) {
            pane.height += bottom;
        }
    }
    return geometry;  // the fit stays the places': zooming in goes on from where they were
}

ViewGeometry wipeGeometryFor(int pictureWidth, int pictureHeight, PictureSize first, PictureSize second) {
    ViewGeometry geometry = sceneOf({first, second});
    const PixelRect whole{0, 0, std::max(pictureWidth, 1), std::max(pictureHeight, 1)};
    geometry.fit = std::min(whole.width / geometry.sceneWidth, whole.height / geometry.sceneHeight);
    // Fitted, the scene's aspect kept, in the middle.
    const int width = std::clamp(static_cast<int>(std::lround(geometry.sceneWidth * geometry.fit)), 1, whole.width);
    // The lower bound matters for very flat scenes: 10000 by 1 in a picture 800 wide has a fit of
    // 0.08, and the height would round to 0.
    const int height =
        std::clamp(static_cast<int>(std::lround(geometry.sceneHeight * geometry.fit)), 1, whole.height);
    // A scene of 1600 by 900 in a picture of 800 by 800 has a fit of 0.5, so it is 800 by 450 and
    // starts at y = 175.
    const PixelRect middle{(whole.width - width) / 2, (whole.height - height) / 2, width, height};
    geometry.columns = 2;
    // Both inputs share one rectangle, fitted or zoomed, so inputAt answers 0 for a point inside
    // it and does not tell the two apart.
    geometry.places.assign(2, middle);
    geometry.panes.assign(2, whole);
    return geometry;
}

PaneMapping paneMapping(const ViewGeometry& geometry, const ViewPosition& position, int k) {
    return paneMappingIn(geometry, position, k, k);
}

// Input k gives the pixels and place the rectangle they are drawn in, so an input can be shown
// where another one belongs.
PaneMapping paneMappingIn(const ViewGeometry& geometry, const ViewPosition& position, int k, int place) {
    const double inputWidth = geometry.inputs[static_cast<std::size_t>(k)].width;
    const double inputHeight = geometry.inputs[static_cast<std::size_t>(k)].height;
    PaneMapping mapping;
    // Fitted, the input is stretched to its place, each direction with its own scale, and the
    // panes play no part.
    if (position.fitted()) {
        mapping.pane = geometry.places[static_cast<std::size_t>(place)];
        mapping.scaleX = mapping.pane.width / inputWidth;
        mapping.scaleY = mapping.pane.height / inputHeight;
        return mapping;
    }
    const double scale = pictureScale(geometry, position);
    mapping.pane = geometry.panes[static_cast<std::size_t>(place)];
    // Each input is scaled to cover what the scene covers: at scale 2, a scene 1920 wide spans
    // 3840 pixels, so an input 960 wide gets a scale of 4.
    mapping.scaleX = scale * geometry.sceneWidth / inputWidth;
    mapping.scaleY = scale * geometry.sceneHeight / inputHeight;
    // The input pixel at the pane's left edge: half the pane back from the centre, then turned
    // into input pixels. A centre of 960, a pane 800 wide and a scale of 2 give 960 - 200 = 760 in
    // the scene, which is 380 in an input half as wide.
    mapping.originX =
        (position.centreX - mapping.pane.width / 2.0 / scale) * inputWidth / geometry.sceneWidth;
    mapping.originY =
        (position.centreY - mapping.pane.height / 2.0 / scale) * inputHeight / geometry.sceneHeight;
    return mapping;
}

int inputAt(const ViewGeometry& geometry, const ViewPosition& position, double x, double y) {
    // The mapping's pane is tested, so a fitted view answers by places and a zoomed one by panes.
    // A point in a margin or gap gives -1.
    for (int k = 0; k < static_cast<int>(geometry.places.size()); ++k) {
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
    const PaneMapping mapping = paneMapping(geometry, position, k);
    // The mapping run backwards, from canvas to input pixels; the return then scales those to the
    // scene.
    const double inputX = (x - mapping.pane.x) / mapping.scaleX + mapping.originX;
    const double inputY = (y - mapping.pane.y) / mapping.scaleY + mapping.originY;
    const PictureSize& input = geometry.inputs[static_cast<std::size_t>(k)];
    return {true, inputX * geometry.sceneWidth / input.width, inputY * geometry.sceneHeight / input.height};
}

ViewPosition zoomedAt(const ViewGeometry& geometry, const ViewPosition& position, double x,
                      double y, double notches) {
    // Notches multiply, and negative ones zoom out: two notches from 1 give 1.5625.
    const double zoom = std::min(position.zoom * std::pow(kZoomANotch, notches), mostZoom(geometry));
    // The small tolerance lets a zoom that rounding left just above 1 return to the fitted view.
    if (zoom <= 1 + 1e-9) {
        return fittedView(geometry);
    }
    // Read with the old position, since this is the point that should stay under the pointer.
    const ScenePoint under = sceneAt(geometry, position, x, y);
    ViewPosition zoomed = position;
    zoomed.zoom = zoom;
    if (!under.found) {
        return clamped(geometry, zoomed);  // over neither picture: about the middle
    }
    zoomed.centreX = under.x;
    zoomed.centreY = under.y;
    // Asked again with the new zoom, because leaving the fitted view swaps places for panes. The
    // centre, now on the point, is moved back by the pointer's distance from the pane's middle:
    // 100 pixels to the right at scale 2 takes 50 off centreX.
    const int k = inputAt(geometry, zoomed, x, y);
    if (k >= 0) {
        const PixelRect& pane = geometry.panes[static_cast<std::size_t>(k)];
        const double scale = pictureScale(geometry, zoomed);
        zoomed.centreX -= (x - (pane.x + pane.width / 2.0)) / scale;
        zoomed.centreY -= (y - (pane.y + pane.height / 2.0)) / scale;
    }
    return clamped(geometry, zoomed);
}

ViewPosition resized(const ViewGeometry& from, const ViewGeometry& to, const ViewPosition& position) {
    // A scene without extent has no share to carry over, and the divisions below need one above 0.
    if (position.fitted() || from.sceneWidth <= 0 || from.sceneHeight <= 0) {
        return fittedView(to);
    }
    ViewPosition moved = position;
    // The limit depends on the fit, so a zoom allowed before may be too much for the new geometry.
    moved.zoom = std::min(position.zoom, mostZoom(to));
    // The centre keeps its share of the scene: 480 of 1920 becomes 320 of 1280.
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
    // The centre moves against the drag so that the picture follows it: 30 pixels to the right at
    // scale 2 take 15 off centreX.
    panned.centreX -= dx / scale;
    panned.centreY -= dy / scale;
    return clamped(geometry, panned);
}

}  // namespace tandemreel
