/*
 * Finds a window by its exact title anywhere under the X root and copies out its pixels. Read
 * walks the window tree depth first through Find, then checks that the window is mapped and
 * viewable, grabs it with XGetImage and masks each pixel into a row-major Pixels. The display
 * connection is opened in the constructor and closed in the destructor. When the connection could
 * not be opened, Read returns nothing.
 */
#include "tests/support/HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace testsupport {
namespace {

Display* X(void* d) { return static_cast<Display*>(d); }

// The window's own name is checked before its children, and children are searched in the order
// XQueryTree gives them, so the first match wins. The result 0 means no match, and a failed tree
// query also gives 0.
Window Find(Display* display, Window at, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, at, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return at;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, at, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = Find(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

HostWindowReader::HostWindowReader(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    // The handler returns 0 for every X error, so a window that disappears between Find and
    // XGetImage makes those calls fail instead of ending the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a vanished window is no crash
}

HostWindowReader::~HostWindowReader() {
    if (m_display) XCloseDisplay(X(m_display));
}

std::optional<Pixels> HostWindowReader::Read(const char* title) {
    if (!m_display) return std::nullopt;
    Display* d = X(m_display);
    const Window w = Find(d, DefaultRootWindow(d), title);
    XWindowAttributes a{};
    // A window that is found but is not viewable counts as absent, so a test can keep calling Read
    // until the window shows.
    if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                              ZPixmap);
    if (!image) return std::nullopt;
    Pixels out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    // Each pixel goes through Masked, so whatever sits in the top byte never takes part in a
    // comparison.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] =
                Masked(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return out;
}

}  // namespace testsupport
