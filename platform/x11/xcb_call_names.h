/* The libxcb calls that the X11 desktop looks up, without their xcb_ prefix: one list for the
 * lookup (xcb_calls.cpp) and for the program that shows the Debian package which libxcb they
 * need (xcb_lookup_probe.c). */
#pragma once

/* Applies the macro passed as CALL to one bare call name after another, so that the fields, the
   lookups and the link references stay in step. Nothing stands between the entries, so CALL has to
   bring its own separator: a semicolon for the fields of XcbCalls, a comma for the address table,
   a leading && for the lookup. With flush, the field becomes decltype(&xcb_flush) flush; and the
   lookup asks for "xcb_flush". A name added here must therefore be declared by the xcb headers, or
   the build stops, and it becomes required at run time, since one missing symbol makes LoadXcb
   return false. */
#define XCB_CALLS(CALL)                                                                            \
    CALL(connect)                                                                                  \
    CALL(disconnect)                                                                               \
    CALL(connection_has_error)                                                                     \
    CALL(get_setup)                                                                                \
    CALL(setup_roots_iterator)                                                                     \
    CALL(screen_next)                                                                              \
    CALL(get_file_descriptor)                                                                      \
    CALL(flush)                                                                                    \
    CALL(discard_reply)                                                                            \
    CALL(request_check)                                                                            \
    CALL(intern_atom)                                                                              \
    CALL(intern_atom_reply)                                                                        \
    CALL(get_property)                                                                             \
    CALL(get_property_reply)                                                                       \
    CALL(get_property_value)                                                                       \
    CALL(get_property_value_length)                                                                \
    CALL(query_tree)                                                                               \
    CALL(query_tree_reply)                                                                         \
    CALL(query_tree_children)                                                                      \
    CALL(query_tree_children_length)                                                               \
    CALL(get_window_attributes)                                                                    \
    CALL(get_window_attributes_reply)                                                              \
    CALL(send_event_checked)                                                                       \
    CALL(get_extension_data)                                                                       \
    CALL(prefetch_extension_data)                                                                  \
    CALL(send_request)                                                                             \
    CALL(wait_for_reply)
