// The numbers appquit speaks the window lists with, held against the code wayland-scanner makes
// of the protocols' descriptions: a request's opcode is its place among the requests, an event's
// its place in the listener.
#include <cstddef>

#include <wayland-client-protocol.h>

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/protocol_numbers.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

// Compares each constant with the generated headers through static_assert, so a wrong number stops
// the build and nothing has to run. Requests have opcode macros to compare with, but events do
// not, so EVENT works out an event's index from the listener struct, which holds one function
// pointer per event in protocol order. With 8-byte pointers, done in the wlr handle listener sits
// at offset 40 behind five others, and 40 / 8 gives 5.
#define EVENT(listener, event) (offsetof(listener, event) / sizeof(void (*)()))

static_assert(wl::kDisplaySync == WL_DISPLAY_SYNC);
static_assert(wl::kDisplayGetRegistry == WL_DISPLAY_GET_REGISTRY);
static_assert(wl::kDisplayError == EVENT(wl_display_listener, error));
static_assert(wl::kRegistryBind == WL_REGISTRY_BIND);
static_assert(wl::kRegistryGlobal == EVENT(wl_registry_listener, global));
static_assert(wl::kCallbackDone == EVENT(wl_callback_listener, done));

// Requests and events are numbered apart, so a number may stand in both sets: on a wlr handle,
// close as a request and done as an event are both 5.
static_assert(wlr::kManagerToplevel == EVENT(zwlr_foreign_toplevel_manager_v1_listener, toplevel));
static_assert(wlr::kManagerFinished == EVENT(zwlr_foreign_toplevel_manager_v1_listener, finished));
static_assert(wlr::kHandleClose == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_CLOSE);
static_assert(wlr::kHandleDestroy == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_DESTROY);
static_assert(wlr::kHandleTitle == EVENT(zwlr_foreign_toplevel_handle_v1_listener, title));
static_assert(wlr::kHandleDone == EVENT(zwlr_foreign_toplevel_handle_v1_listener, done));
static_assert(wlr::kHandleClosed == EVENT(zwlr_foreign_toplevel_handle_v1_listener, closed));
static_assert(wlr::kHandleParent == EVENT(zwlr_foreign_toplevel_handle_v1_listener, parent));

static_assert(plasma::kManagementGetWindow == ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW);
static_assert(plasma::kManagementGetWindowByUuid ==
              ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID);
static_assert(plasma::kManagementWindow ==
              EVENT(org_kde_plasma_window_management_listener, window));
static_assert(plasma::kManagementWindowWithUuid ==
              EVENT(org_kde_plasma_window_management_listener, window_with_uuid));
// The state values are enum values carried in an event's argument, not opcodes, so they are
// compared without EVENT.
static_assert(plasma::kStateCloseable == ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_CLOSEABLE);
static_assert(plasma::kStateSkipTaskbar == ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR);
// A SINCE_VERSION macro gives the interface version that introduced a message; an object bound at
// a lower version does not have that message.
static_assert(plasma::kInitialStateSince == ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION);
static_assert(plasma::kWindowWithUuidSince ==
              ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION);
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
// Headers made from older descriptions of the protocol lack this macro; the guard drops this one
// check and lets the rest compile.
static_assert(plasma::kStackingOrderOnRequestSince ==
              ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION);
#endif
static_assert(plasma::kWindowClose == ORG_KDE_PLASMA_WINDOW_CLOSE);
static_assert(plasma::kWindowDestroy == ORG_KDE_PLASMA_WINDOW_DESTROY);
static_assert(plasma::kWindowTitleChanged == EVENT(org_kde_plasma_window_listener, title_changed));
static_assert(plasma::kWindowStateChanged == EVENT(org_kde_plasma_window_listener, state_changed));
static_assert(plasma::kWindowUnmapped == EVENT(org_kde_plasma_window_listener, unmapped));
static_assert(plasma::kWindowInitialState == EVENT(org_kde_plasma_window_listener, initial_state));
static_assert(plasma::kWindowParentWindow == EVENT(org_kde_plasma_window_listener, parent_window));
static_assert(plasma::kWindowPidChanged == EVENT(org_kde_plasma_window_listener, pid_changed));
