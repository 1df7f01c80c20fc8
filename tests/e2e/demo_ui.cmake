# End-to-end tests of quillon_demo's game UI under Xvfb: a capture of the ui scene shows the
# widget gallery, and the automation agent finds, activates and reads back a gallery widget
# over --console-stdio, and it clicks a coin of the tweens scene where the default window
# shows it. The test binary runs inside xvfb-run and the demo inherits its display.
if(QUILLON_BUILD_TESTS)
  quillon_e2e_window_tests(e2e_demo_ui_tests
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/demo_ui_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/demo_play_test.cpp"
    LIBS quillon_render PkgConfig::QUILLON_JSON)
endif()
