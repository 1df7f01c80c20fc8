# End-to-end tests of quillon_demo's windowed modes under Xvfb: the smoke test, the
# benchmark line, a frame capture, the input smoke test and hot reload of an edited copy
# of the mods. The test binary runs inside
# xvfb-run and the demo inherits its display.
if(QUILLON_BUILD_TESTS)
  quillon_e2e_window_tests(e2e_demo_window_tests
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/demo_window_test.cpp"
    LIBS quillon_render
    DEFINITIONS QUILLON_DEMO_MODS_DIR="${PROJECT_SOURCE_DIR}/mods")
endif()
