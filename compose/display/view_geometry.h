#pragma once

#include "common/canvas_layout.h"

namespace tandemreel {

/// The window's view of the pair: how far it is zoomed in from the fit, and which point of the
/// scene lies in the middle of each picture. The scene is the larger input's picture; the
/// smaller input is shown as if scaled to it, so both show the same part of it.
struct ViewPosition {
    double zoom = 1;     // 1: the pair as laid out, fitted to the window
    double centreX = 0;  // in the scene's pixels
    double centreY = 0;
    bool fitted() const { return zoom <= 1; }
};

/// What is fixed for a window's picture of the pair.
struct ViewGeometry {
    PixelRect places[2];  // where each input lies in the fitted picture
    PixelRect panes[2];   // where each input is shown when zoomed in
    int inputWidth[2] = {0, 0};
    int inputHeight[2] = {0, 0};
    double sceneWidth = 0;
    double sceneHeight = 0;
    double fit = 1;  // picture pixels a scene pixel in a pane at zoom 1
};

/// How one input is shown in the picture: picture point p shows the input's point
/// (p - pane's corner) / scale + origin, in pixels with (0, 0) at the corner of the first.
struct PaneMapping {
    PixelRect pane;
    double scaleX = 1;   // picture pixels an input pixel, across and down
    double scaleY = 1;
    double originX = 0;  // the input's point at the pane's left and top edge
    double originY = 0;
};

/// A point of the scene, or none.
struct ScenePoint {
    bool found = false;
    double x = 0;
    double y = 0;
};

/// The zoom at which the larger input's pixels are shown this many picture pixels wide.
constexpr double kMostPicturePixelsAPixel = 32;

/// The geometry of a picture whose layout is `places` (the canvas's, scaled to the picture),
/// for inputs of the given sizes laid out side by side or stacked. Zoomed in, each input gets an
/// equal part of the room the two take, split where the layout splits them.
ViewGeometry viewGeometryFor(const CanvasLayout& places, int width1, int height1, int width2,
                             int height2, bool vertical);

/// The same geometry in a picture of width x height in which the canvas lies at `canvas`: the
/// panes of the zoomed view reach out to the picture's edges wherever the canvas's do, so the
/// zoomed pictures fill it whatever its shape.
ViewGeometry filledPanes(ViewGeometry geometry, const PixelRect& canvas, int width, int height, bool vertical);

/// The geometry of a wipe over a picture of that size: both inputs in one pane, the whole
/// picture; fitted, the scene in the middle of it, its aspect kept.
ViewGeometry wipeGeometryFor(int pictureWidth, int pictureHeight, int width1, int height1, int width2,
                             int height2);

/// The fitted view: the whole scene.
ViewPosition fittedView(const ViewGeometry& geometry);

/// How input k (0 or 1) is shown at the position: in its place when fitted, else in its pane.
PaneMapping paneMapping(const ViewGeometry& geometry, const ViewPosition& position, int k);

/// How input k is shown in the place or pane of input `place`: the same part of the scene.
PaneMapping paneMappingIn(const ViewGeometry& geometry, const ViewPosition& position, int k, int place);

/// The input whose picture holds the picture point, or -1.
int inputAt(const ViewGeometry& geometry, const ViewPosition& position, double x, double y);

/// The scene's point shown at the picture point, where a picture shows one.
ScenePoint sceneAt(const ViewGeometry& geometry, const ViewPosition& position, double x, double y);

/// After `notches` turns of the wheel (positive zooms in) at the picture point: the scene's point
/// under it stays there where it can; zoomed out to the fit or beyond, the fitted view.
ViewPosition zoomedAt(const ViewGeometry& geometry, const ViewPosition& position, double x,
                      double y, double notches);

/// The position for a picture of another size: the same zoom from the fit and the same point of
/// the scene in the middle, where the scene's edges let it.
ViewPosition resized(const ViewGeometry& from, const ViewGeometry& to, const ViewPosition& position);

/// After a drag by (dx, dy) picture pixels: the scene follows the pointer, both pictures alike.
ViewPosition pannedBy(const ViewGeometry& geometry, const ViewPosition& position, double dx,
                      double dy);

}  // namespace tandemreel
