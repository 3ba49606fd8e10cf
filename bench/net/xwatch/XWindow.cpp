/*
 * Watches another program's window over an X connection of its own. The constructor interns the
 * two ping atoms, selects events on the root and works out the window's colour masks, which grab()
 * then uses to turn raw image data into Rgb values. ping() and pongs() are two halves of an
 * exchange matched by serial, and wait() sleeps between polls. Replies and events share one
 * connection, so fetching an image can also queue a ping's answer.
 */
#include "XWindow.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb allocates replies and events with malloc() and leaves them to the caller, hence free() and
// not delete.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

} // namespace

XWindow::XWindow(xcb_window_t window)
    : m_connection(xcb_connect(nullptr, nullptr)), m_window(window)
{
    // xcb_connect() never returns null; a failed connection shows only through this check.
    if (xcb_connection_has_error(m_connection.get()))
        throw XError("cannot connect to the X server on $DISPLAY");
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    m_protocols = atom("WM_PROTOCOLS");
    m_ping = atom("_NET_WM_PING");
    // The answer to a ping is sent to the root window for the window manager; Qt sends it
    // to the clients that watch the root's structure too (freedesktop says substructure:
    // both are watched).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask);
    findPixelFormat();
}

// Waits for a round trip to the server. The 0 asks it to create the atom if no client has interned
// the name yet.
xcb_atom_t XWindow::atom(const char* name)
{
    auto reply = owned(xcb_intern_atom_reply(
        m_connection.get(),
        xcb_intern_atom(m_connection.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    if (!reply)
        throw XError(std::string("cannot intern ") + name);
    return reply->atom;
}

// Finds the window's visual among those of every screen and depth, and keeps its channel masks. A
// wrong window id fails here, so the constructor throws.
void XWindow::findPixelFormat()
{
    xcb_connection_t* c = m_connection.get();
    auto attributes =
        owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr));
    if (!attributes)
        throw XError("no such window");
    // grab() copies four bytes straight into an integer, which needs the server to send the lowest
    // byte first.
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        throw XError("only little-endian images are read");
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth))
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual))
                if (visual.data->visual_id == attributes->visual) {
                    const std::uint32_t masks[3] = {visual.data->red_mask, visual.data->green_mask,
                                                    visual.data->blue_mask};
                    for (int i = 0; i < 3; ++i) {
                        m_masks[i] = masks[i];
                        // The count of trailing zero bits moves a channel down to bit 0: a mask of
                        // 0x00ff0000 gives 16, 0x0000ff00 gives 8.
                        m_shifts[i] = std::countr_zero(masks[i]);
                    }
                    return;
                }
    throw XError("the window's visual was not found");
}

std::optional<std::vector<Rgb>> XWindow::grab(int x, int y, int width, int height)
{
    xcb_connection_t* c = m_connection.get();
    auto image = owned(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    // A 3 by 2 rectangle must bring 24 bytes; any other length is refused before the loop reads
    // them.
    const auto pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // 24-bit colour comes as 32 bits a pixel, rows without padding.
    if (!image
        || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != pixelCount * 4)
        return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    std::vector<Rgb> pixels(pixelCount);
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint32_t value;
        std::memcpy(&value, data + 4 * i, 4);
        // With those masks and 0x000000ff for blue, 0x00ffcc00 becomes 255, 204, 0.
        const auto channel = [&](int k) {
            return static_cast<std::uint8_t>((value & m_masks[k]) >> m_shifts[k]);
        };
        pixels[i] = {channel(0), channel(1), channel(2)};
    }
    return pixels;
}

void XWindow::ping(std::uint32_t serial)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_window;
    event.type = m_protocols;
    event.data.data32[0] = m_ping;
    event.data.data32[1] = serial; // the time stamp's place: the answer carries it back
    event.data.data32[2] = m_window;
    // With no event mask the event goes to the client that made the window.
    xcb_send_event(m_connection.get(), 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests, so without the flush the ping could stay here while its latency is
    // being counted.
    xcb_flush(m_connection.get());
}

std::vector<std::uint32_t> XWindow::pongs()
{
    std::vector<std::uint32_t> serials;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection.get())) {
        auto event = owned(raw);
        // The top bit marks events sent by another client, as the answers are: 0xa1 masked gives
        // 0x21, a client message.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        // An answer is the ping sent back with the root as its window; the third data word still
        // names the pinged window and keeps out answers from others.
        if (message->window == m_root && message->type == m_protocols
            && message->data.data32[0] == m_ping && message->data.data32[2] == m_window)
            serials.push_back(message->data.data32[1]);
    }
    // xcb_poll_for_event() returns null for an empty queue and a broken connection alike, so the
    // two are told apart here.
    if (xcb_connection_has_error(m_connection.get()))
        throw XError("the connection to the X server broke");
    return serials;
}

// Returns alike on input, timeout or interruption. Events xcb has already queued do not make the
// descriptor readable, so call pongs() first.
void XWindow::wait(int ms)
{
    pollfd waitFor{xcb_get_file_descriptor(m_connection.get()), POLLIN, 0};
    ::poll(&waitFor, 1, ms);
}
