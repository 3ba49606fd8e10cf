#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class XError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Rgb {
    std::uint8_t r, g, b;
};

// One window of another program, as the X server lets a third client see it: its
// pixels, and its answers to the window manager's "are you alive?" (_NET_WM_PING), which
// only the program's own event loop gives.
class XWindow {
public:
    // Connects to $DISPLAY.
    explicit XWindow(xcb_window_t window);

    // The pixels of a rectangle of the window, row by row; nothing when the window is
    // not viewable.
    std::optional<std::vector<Rgb>> grab(int x, int y, int width, int height);

    // Sends a ping carrying SERIAL; the answer comes back through pongs().
    void ping(std::uint32_t serial);
    // The serials of the answers that have come since the last call, without waiting.
    std::vector<std::uint32_t> pongs();
    // Waits up to MS milliseconds for anything from the X server.
    void wait(int ms);

private:
    void findPixelFormat();
    xcb_atom_t atom(const char* name);

    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::uint32_t m_masks[3] = {};
    int m_shifts[3] = {};
};
