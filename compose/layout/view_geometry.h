#pragma once

#include "common/canvas_layout.h"

#include <vector>

namespace tandemreel {

/// The window's view of the inputs: how far it is zoomed in from the fit, and which point of the
/// scene lies in the middle of each picture. The scene is the largest input's picture; the
/// smaller inputs are shown as if scaled to it, so all show the same part of it.
struct ViewPosition {
    double zoom = 1;     // 1: the pair as laid out, fitted to the window
    double centreX = 0;  // in the scene's pixels
    double centreY = 0;
    bool fitted() const { return zoom <= 1; }
};

/// What is fixed for a window's picture of the inputs.
struct ViewGeometry {
    std::vector<PixelRect> places;  // where each input lies in the fitted picture
    std::vector<PixelRect> panes;   // where each input is shown when zoomed in
    std::vector<PictureSize> inputs;  // each input's own size, at least 1x1
    int columns = 1;                  // of the places' grid, filled row by row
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
/// for inputs of the given sizes. Zoomed in, each input gets an equal cell of the room they all
/// take, split where the layout splits them, the gaps kept.
ViewGeometry viewGeometryFor(const CanvasLayout& places, const std::vector<PictureSize>& inputs);

/// The same geometry in a picture of width x height in which the canvas lies at `canvas`: the
/// panes of the zoomed view reach out to the picture's edges wherever the canvas's do, so the
/// zoomed pictures fill it whatever its shape.
ViewGeometry filledPanes(ViewGeometry geometry, const PixelRect& canvas, int width, int height);

/// The geometry of a wipe over a picture of that size: two inputs in one pane, the whole
/// picture; fitted, the scene in the middle of it, its aspect kept.
ViewGeometry wipeGeometryFor(int pictureWidth, int pictureHeight, PictureSize first, PictureSize second);

/// The fitted view: the whole scene.
ViewPosition fittedView(const ViewGeometry& geometry);

/// How input k is shown at the position: in its place when fitted, else in its pane.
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
