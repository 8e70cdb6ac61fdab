// The libxcb calls of the X desktop, looked up when a run first needs an X server: runs on
// Wayland desktops without X programs never load libxcb and the libraries it brings.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

// The calls looked up, without their xcb_ prefix.
#define XCB_CALLS(CALL)                                                                            \
    CALL(connect)                                                                                  \
    CALL(connection_has_error)                                                                     \
    CALL(disconnect)                                                                               \
    CALL(get_setup)                                                                                \
    CALL(setup_roots_iterator)                                                                     \
    CALL(screen_next)                                                                              \
    CALL(get_file_descriptor)                                                                      \
    CALL(flush)                                                                                    \
    CALL(poll_for_event)                                                                           \
    CALL(discard_reply)                                                                            \
    CALL(wait_for_reply)                                                                           \
    CALL(request_check)                                                                            \
    CALL(send_request)                                                                             \
    CALL(get_extension_data)                                                                       \
    CALL(prefetch_extension_data)                                                                  \
    CALL(intern_atom)                                                                              \
    CALL(intern_atom_reply)                                                                        \
    CALL(get_property)                                                                             \
    CALL(get_property_reply)                                                                       \
    CALL(get_property_value)                                                                       \
    CALL(get_property_value_length)                                                                \
    CALL(get_window_attributes)                                                                    \
    CALL(get_window_attributes_reply)                                                              \
    CALL(change_window_attributes)                                                                 \
    CALL(query_tree)                                                                               \
    CALL(query_tree_reply)                                                                         \
    CALL(query_tree_children)                                                                      \
    CALL(query_tree_children_length)                                                               \
    CALL(send_event_checked)

// The fields and the lookup grow from the same list: FindAll expands XCB_CALLS again and fills
// each field from the symbol "xcb_" plus its name. A call added to the list thus gets its field
// and its lookup together, and becomes one more symbol that LoadXcb requires.
struct XcbCalls {
// CALL(flush) becomes the field "flush" with the type of &xcb_flush, so the compiler checks calls
// through the table against libxcb's own header. The operand of decltype is not evaluated, so
// naming the function here does not make the program link against libxcb.
#define XCB_CALL_FIELD(name) decltype(&xcb_##name) name;
    // No semicolon follows, as each expansion brings its own. The helper macro is undefined right
    // after, so that it does not reach the files that include this header.
    XCB_CALLS(XCB_CALL_FIELD)
#undef XCB_CALL_FIELD
};

// Static storage leaves every pointer null until LoadXcb runs, so no field may be called before
// LoadXcb has returned true. After a false the table may be partly filled, as the lookups are
// joined by && and stop at the first that fails: a field that is not null does not prove that the
// rest are there.
extern XcbCalls xcb;

// Loads libxcb and looks up every call; false when it or a call is missing. It stays loaded
// until the process ends.
bool LoadXcb();
