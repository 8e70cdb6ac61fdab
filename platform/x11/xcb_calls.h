// The libxcb calls of the X11 desktop, looked up when the run chooses X11: a run on another
// desktop then never loads libxcb and the libraries it brings (libXau, libXdmcp, libbsd, libmd).
#pragma once

#include <xcb/xcb.h>

struct XcbCalls {
    decltype(&xcb_connect) connect;
    decltype(&xcb_disconnect) disconnect;
    decltype(&xcb_connection_has_error) connection_has_error;
    decltype(&xcb_get_setup) get_setup;
    decltype(&xcb_setup_roots_iterator) setup_roots_iterator;
    decltype(&xcb_screen_next) screen_next;
    decltype(&xcb_get_file_descriptor) get_file_descriptor;
    decltype(&xcb_flush) flush;
    decltype(&xcb_discard_reply) discard_reply;
    decltype(&xcb_request_check) request_check;
    decltype(&xcb_intern_atom) intern_atom;
    decltype(&xcb_intern_atom_reply) intern_atom_reply;
    decltype(&xcb_get_property) get_property;
    decltype(&xcb_get_property_reply) get_property_reply;
    decltype(&xcb_get_property_value) get_property_value;
    decltype(&xcb_get_property_value_length) get_property_value_length;
    decltype(&xcb_query_tree) query_tree;
    decltype(&xcb_query_tree_reply) query_tree_reply;
    decltype(&xcb_query_tree_children) query_tree_children;
    decltype(&xcb_query_tree_children_length) query_tree_children_length;
    decltype(&xcb_get_window_attributes) get_window_attributes;
    decltype(&xcb_get_window_attributes_reply) get_window_attributes_reply;
    decltype(&xcb_send_event_checked) send_event_checked;
};

extern XcbCalls xcb;

// Loads libxcb and looks up every call; false when it or a call is missing.
bool LoadXcb();
// Lets it go again, once the connection is closed.
void UnloadXcb();
