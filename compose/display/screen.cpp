/*
 * Works out over a short-lived X connection how much room a new window has and how much its frame
 * will take. The monitor's rectangle comes first, is then cut down to the current desktop's work
 * area, and last the window manager is asked about its frame by way of a probe window. Where an
 * answer is missing the wider value stays: the whole screen for a monitor, the whole monitor for a
 * work area, no frame. Only a display that cannot be opened makes the call return false.
 */
#include "compose/display/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace tandemreel {

namespace {

// A property of 32-bit cardinals; empty when it is not set.
std::vector<long> cardinals(Display* display, Window window, const char* name) {
    // True asks only for a name the server already knows; one that nobody has registered cannot be
    // set on a window, so the lookup ends here.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) {
        return {};
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // Xlib hands 32-bit items over as longs, 8 bytes each on 64-bit Linux, which is why the data
    // is read as long below. At most 1024 items are asked for, and a property of another format
    // leaves the list empty.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

// The primary monitor (the toolkit opens windows there), else the first one lit, else the screen.
PixelRect monitorArea(Display* display, Window root) {
    PixelRect area{0, 0, DisplayWidth(display, DefaultScreen(display)),
                   DisplayHeight(display, DefaultScreen(display))};
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
        return area;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) {
        return area;
    }
    const RROutput primary = XRRGetOutputPrimary(display, root);
    bool found = false;
    // The first pass looks at the primary output alone and the second at all of them, so a missing
    // or unlit primary falls through to the first output that is lit.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (int i = 0; i < resources->noutput && !found; ++i) {
            if (pass == 0 && resources->outputs[i] != primary) {
                continue;
            }
            XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (output != nullptr && output->crtc != None) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
                if (crtc != nullptr && crtc->width > 0 && crtc->height > 0) {
                    area = {crtc->x, crtc->y, static_cast<int>(crtc->width),
                            static_cast<int>(crtc->height)};
                    found = true;
                }
                if (crtc != nullptr) {
                    XRRFreeCrtcInfo(crtc);
                }
            }
            if (output != nullptr) {
                XRRFreeOutputInfo(output);
            }
        }
    }
    XRRFreeScreenResources(resources);
    return area;
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that do not meet get a width or height of 0, not a negative one. A 1920x1080
    // monitor at 0,0 and a work area of 3840x1053 at 0,27 give 1920x1053 at 0,27.
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// Asks the window manager what frame it would give a window (EWMH's frame-extents request),
// on a window of our own that is never shown; none when it does not answer in time.
FrameExtents frameExtents(Display* display, Window root) {
    if (cardinals(display, root, "_NET_SUPPORTING_WM_CHECK").empty()) {
        return {};  // no window manager: no frame
    }
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(display, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &attributes);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    // Sent to the root with these masks, the request reaches the window manager, which holds the
    // redirect there; the probe's id in it says which window the answer belongs on.
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(display);
    FrameExtents frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<long> values = cardinals(display, probe, "_NET_FRAME_EXTENTS");
        if (values.size() == 4) {
            frame = {static_cast<int>(values[0]), static_cast<int>(values[1]),
                     static_cast<int>(values[2]), static_cast<int>(values[3])};
            break;
        }
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(display, probe);
    XFlush(display);
    return frame;
}

}  // namespace

bool usableScreenArea(PixelRect& area, FrameExtents& frame) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    area = monitorArea(display, root);
    // The work area spans every monitor; it is given for each desktop.
    const std::vector<long> workAreas = cardinals(display, root, "_NET_WORKAREA");
    const std::vector<long> desktop = cardinals(display, root, "_NET_CURRENT_DESKTOP");
    const size_t index = desktop.empty() ? 0 : static_cast<size_t>(desktop[0]);
    // Four numbers a desktop: desktop 2 reads items 8 to 11 and needs 12 in the list. A shorter
    // list leaves the monitor's area uncut.
    if (workAreas.size() >= 4 * (index + 1)) {
        const long* work = &workAreas[4 * index];
        area = intersection(area, {static_cast<int>(work[0]), static_cast<int>(work[1]),
                                   static_cast<int>(work[2]), static_cast<int>(work[3])});
    }
    frame = frameExtents(display, root);
    XCloseDisplay(display);
    return true;
}

}  // namespace tandemreel
