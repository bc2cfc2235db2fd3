#pragma once

// What the X server itself says of the screen and of a window, for the tests that run under a
// window manager (tests/with-window-manager.sh). In the server's pixels.

#include "shell/QtCompatGui.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace x11screen {

inline xcb_atom_t atomNamed(xcb_connection_t *c, const char *name, bool onlyIfExists = false)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

inline xcb_window_t rootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Whether a window manager has taken the screen (it names its window on the root window).
inline bool windowManagerRunning()
{
    xcb_connection_t *c = qtcompat::x11Connection();
    if (!c)
        return false;
    const xcb_atom_t atom = atomNamed(c, "_NET_SUPPORTING_WM_CHECK", true);
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *property =
        xcb_get_property_reply(c, xcb_get_property(c, 0, rootWindow(c), atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = property && xcb_get_property_value_length(property) == 4;
    std::free(property);
    return running;
}

// A window's rectangle on the root window, its border included; empty when the server has none.
inline QRect rectOnTheServer(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t *t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, rootWindow(c), 0, 0), nullptr);
    QRect r;
    if (g && t)
        r = QRect(t->dst_x - g->border_width, t->dst_y - g->border_width, g->width + 2 * g->border_width,
                  g->height + 2 * g->border_width);
    std::free(g);
    std::free(t);
    return r;
}

// A window as the X server has it: its client area, and the window manager's frame around it
// (its outermost window below the root; the client area itself until it is framed).
struct OnTheServer
{
    QRect client;
    QRect frame;
    QMargins margins() const
    {
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    }
};

inline OnTheServer onTheServer(QWidget &w)
{
    xcb_connection_t *c = qtcompat::x11Connection();
    const xcb_window_t root = rootWindow(c);
    xcb_window_t window = xcb_window_t(w.winId());
    OnTheServer on;
    on.client = rectOnTheServer(c, window);
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        window = parent;
    }
    on.frame = rectOnTheServer(c, window);
    return on;
}

// The screen's area that windows may take (all but the taskbar's strip).
inline QRect workArea()
{
    xcb_connection_t *c = qtcompat::x11Connection();
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(c), atomNamed(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    QRect area;
    if (p && xcb_get_property_value_length(p) >= 16) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(p));
        area = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }
    std::free(p);
    return area;
}

} // namespace x11screen
