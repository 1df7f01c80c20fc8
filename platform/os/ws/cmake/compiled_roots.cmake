# The compiled-in root certificates of the TLS trust store: every certificate of Mozilla's
# root program list as Debian's ca-certificates package installs it, written into a
# generated source file when the build is configured. The file is rewritten only when
# the list changes.
set(QUILLON_WS_ROOTS_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
    "Folder of the PEM root certificates compiled into the WebSocket client (ca-certificates)")
file(GLOB quillon_ws_roots CONFIGURE_DEPENDS "${QUILLON_WS_ROOTS_DIR}/*.crt")
list(SORT quillon_ws_roots)
if(NOT quillon_ws_roots)
  message(FATAL_ERROR "No root certificates in ${QUILLON_WS_ROOTS_DIR}: install ca-certificates (scripts/setup)")
endif()
set(quillon_ws_root_entries "")
foreach(root IN LISTS quillon_ws_roots)
  file(READ "${root}" pem)
  string(STRIP "${pem}" pem)
  get_filename_component(name "${root}" NAME_WE)
  string(APPEND quillon_ws_root_entries "    // ${name}\n    R\"QPEM(${pem}\n)QPEM\",\n")
endforeach()
list(LENGTH quillon_ws_roots quillon_ws_root_count)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/compiled_roots.cpp" @ONLY CONTENT [[
// Generated from @QUILLON_WS_ROOTS_DIR@ when the build was configured; do not edit.
#include "roots.hpp"

#include <array>

namespace quillon_ws::detail {

namespace {
constexpr std::array<std::string_view, @quillon_ws_root_count@> ROOTS = {
@quillon_ws_root_entries@};
}  // namespace

std::span<const std::string_view> compiled_roots() { return ROOTS; }

}  // namespace quillon_ws::detail
]])
