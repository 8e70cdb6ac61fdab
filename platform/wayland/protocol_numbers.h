// The opcodes of the requests appquit sends and of the events it reads, and the flags and
// versions it needs, as the protocols' descriptions number them (tests/protocol_numbers_test.cpp
// holds them against the code wayland-scanner makes of the same descriptions).
#pragma once

#include <cstdint>

namespace wl {
constexpr uint32_t kDisplaySync = 0;
constexpr uint32_t kDisplayGetRegistry = 1;
constexpr uint32_t kDisplayError = 0;
constexpr uint32_t kRegistryBind = 0;
constexpr uint32_t kRegistryGlobal = 0;
constexpr uint32_t kCallbackDone = 0;
} // namespace wl

// zwlr_foreign_toplevel_manager_v1 and zwlr_foreign_toplevel_handle_v1
namespace wlr {
constexpr uint32_t kManagerToplevel = 0;
constexpr uint32_t kManagerFinished = 1;
constexpr uint32_t kHandleClose = 5;
constexpr uint32_t kHandleDestroy = 7;
constexpr uint32_t kHandleTitle = 0;
constexpr uint32_t kHandleDone = 5;
constexpr uint32_t kHandleClosed = 6;
constexpr uint32_t kHandleParent = 7;
} // namespace wlr

// org_kde_plasma_window_management and org_kde_plasma_window
namespace plasma {
constexpr uint32_t kManagementGetWindow = 1;
constexpr uint32_t kManagementGetWindowByUuid = 2;
constexpr uint32_t kManagementWindow = 1;
constexpr uint32_t kManagementWindowWithUuid = 4;
constexpr uint32_t kStateCloseable = 0x100;
constexpr uint32_t kStateSkipTaskbar = 0x1000;
constexpr uint32_t kInitialStateSince = 4;
constexpr uint32_t kWindowWithUuidSince = 13;
// The first version that sends no stacking order unless asked.
constexpr uint32_t kStackingOrderOnRequestSince = 17;
constexpr uint32_t kWindowClose = 4;
constexpr uint32_t kWindowDestroy = 7;
constexpr uint32_t kWindowTitleChanged = 0;
constexpr uint32_t kWindowStateChanged = 2;
constexpr uint32_t kWindowUnmapped = 5;
constexpr uint32_t kWindowInitialState = 6;
constexpr uint32_t kWindowParentWindow = 7;
constexpr uint32_t kWindowPidChanged = 10;
} // namespace plasma
