/* The libwayland-client calls of appquit and of its generated protocol code, without their wl_
 * prefix: one list for the lookup (wl_calls.cpp) and for the program that shows the Debian
 * package which libwayland-client they need (wl_lookup_probe.c). */
#pragma once

#define WL_CALLS(CALL)                                                                             \
    CALL(display_connect)                                                                          \
    CALL(display_disconnect)                                                                       \
    CALL(display_get_fd)                                                                           \
    CALL(display_flush)                                                                            \
    CALL(display_roundtrip)                                                                        \
    CALL(proxy_marshal_array_flags)                                                                \
    CALL(proxy_add_listener)                                                                       \
    CALL(proxy_get_version)                                                                        \
    CALL(proxy_get_class)                                                                          \
    CALL(proxy_set_user_data)                                                                      \
    CALL(proxy_get_user_data)                                                                      \
    CALL(proxy_destroy)
