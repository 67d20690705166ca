// XCB, opened when a running app is brought forward on an X11 display.
#include <xcb/xcb.h>

#include "cli/lazy/lazy_library.hpp"

// The first forwarded call opens the library, normally xcb_connect, since the others need what it
// or a later call returns. Nothing closes the handle, so the addresses kept by the forwarders stay
// valid until the program ends. Two failures differ: a library that cannot be opened ends the
// program, while a display that cannot be reached is left for the caller to find with
// xcb_connection_has_error. Requests and replies are forwarded separately, as XCB splits them:
// xcb_intern_atom returns a cookie at once, and xcb_intern_atom_reply waits for the answer to that
// cookie, so each cookie goes to the reply function of its own request.
ORVANE_LAZY_LIBRARY(xcbLibrary, ORVANE_SONAME_XCB)

#define FORWARD(ret, name, params, args) ORVANE_LAZY_FORWARD(xcbLibrary, ret, name, params, args)

FORWARD(xcb_connection_t*, xcb_connect, (const char* display, int* screen), (display, screen))
FORWARD(int, xcb_connection_has_error, (xcb_connection_t * c), (c))
FORWARD(void, xcb_disconnect, (xcb_connection_t * c), (c))
FORWARD(const struct xcb_setup_t*, xcb_get_setup, (xcb_connection_t * c), (c))
FORWARD(xcb_screen_iterator_t, xcb_setup_roots_iterator, (const xcb_setup_t* setup), (setup))
FORWARD(void, xcb_screen_next, (xcb_screen_iterator_t * i), (i))
FORWARD(xcb_intern_atom_cookie_t, xcb_intern_atom,
        (xcb_connection_t * c, uint8_t onlyIfExists, uint16_t length, const char* name),
        (c, onlyIfExists, length, name))
FORWARD(xcb_intern_atom_reply_t*, xcb_intern_atom_reply,
        (xcb_connection_t * c, xcb_intern_atom_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
FORWARD(xcb_get_input_focus_cookie_t, xcb_get_input_focus, (xcb_connection_t * c), (c))
FORWARD(xcb_get_input_focus_reply_t*, xcb_get_input_focus_reply,
        (xcb_connection_t * c, xcb_get_input_focus_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
FORWARD(xcb_get_property_cookie_t, xcb_get_property,
        (xcb_connection_t * c, uint8_t remove, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
         uint32_t offset, uint32_t length),
        (c, remove, window, property, type, offset, length))
FORWARD(xcb_get_property_reply_t*, xcb_get_property_reply,
        (xcb_connection_t * c, xcb_get_property_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
FORWARD(void*, xcb_get_property_value, (const xcb_get_property_reply_t* reply), (reply))
FORWARD(int, xcb_get_property_value_length, (const xcb_get_property_reply_t* reply), (reply))
FORWARD(xcb_void_cookie_t, xcb_send_event,
        (xcb_connection_t * c, uint8_t propagate, xcb_window_t destination, uint32_t mask, const char* event),
        (c, propagate, destination, mask, event))
