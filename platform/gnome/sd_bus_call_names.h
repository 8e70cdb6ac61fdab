/* The sd-bus calls that the GNOME desktop looks up, without their sd_bus_ prefix: one list for
 * the lookup (sd_bus_calls.cpp) and for the program that shows the Debian package which
 * libsystemd they need (sd_bus_lookup_probe.c). */
#pragma once

/* Applies whatever macro is passed as CALL to each name in turn, so the code that expands the list
   decides what an entry becomes. Nothing stands between the entries, so the passed macro must
   bring its own separator: in sd_bus_lookup_probe.c, CALL(wait) turns into the address of
   sd_bus_wait, cast to a plain function pointer and followed by a comma, which makes one array
   element. The header declares no sd-bus function itself, so systemd/sd-bus.h has to be included
   before such an expansion, and a misspelt name then fails to compile there. Every line but the
   last needs its trailing backslash, or the list ends early. */
#define SD_BUS_CALLS(CALL)                                                                         \
    CALL(open_user)                                                                                \
    CALL(get_fd)                                                                                   \
    CALL(set_method_call_timeout)                                                                  \
    CALL(call_method)                                                                              \
    CALL(call_method_async)                                                                        \
    CALL(process)                                                                                  \
    CALL(wait)                                                                                     \
    CALL(message_is_method_error)                                                                  \
    CALL(message_enter_container)                                                                  \
    CALL(message_read)                                                                             \
    CALL(message_skip)                                                                             \
    CALL(message_exit_container)                                                                   \
    CALL(message_get_sender)                                                                       \
    CALL(message_ref)                                                                              \
    CALL(message_unref)                                                                            \
    CALL(message_get_errno)                                                                        \
    CALL(error_free)                                                                               \
    CALL(flush_close_unref)
