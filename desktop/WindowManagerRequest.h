#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

class QWidget;

// How a request tells the window manager who asks (EWMH source indication). A pager's
// request stands for the user's own choice: window managers that hold back a program's
// requests to take the focus act on a pager's.
enum class RequestSource : uint32_t {
    Application = 1,
    Pager = 2,
};

// Sends the window manager the client message TYPE (an EWMH atom name, e.g.
// "_NET_ACTIVE_WINDOW") about WINDOW, with DATA, as EWMH has clients do for a window the
// window manager manages. Does nothing off X11.
void SendWindowManagerRequest(const QWidget& window, std::string_view type,
                              const std::array<uint32_t, 5>& data);

// Asks the window manager to add the state STATE (an atom name, e.g.
// "_NET_WM_STATE_ABOVE") to WINDOW's _NET_WM_STATE. Does nothing off X11.
void AskToAddState(const QWidget& window, std::string_view state, RequestSource source);

// Adds STATES (atom names) to the _NET_WM_STATE of WINDOW before it is mapped, which the
// window manager reads as it takes the window on. The states Qt sets as it maps the window
// (stay on top) join the ones already there, so these are added to them, not written over
// them. Does nothing off X11.
void MarkStates(const QWidget& window, std::initializer_list<std::string_view> states);
