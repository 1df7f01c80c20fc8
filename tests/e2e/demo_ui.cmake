# End-to-end tests of quillon_demo's game UI under Xvfb: a capture of the ui scene shows the
# widget gallery, and the automation agent finds, activates and reads back a gallery widget
# over --console-stdio, and it clicks a coin of the tweens scene where the default window
# shows it. The test binary runs inside xvfb-run and the demo inherits its display.
if(QUILLON_BUILD_TESTS)
  find_program(QUILLON_E2E_XVFB_RUN xvfb-run)
  if(NOT QUILLON_E2E_XVFB_RUN)
    set(QUILLON_E2E_XVFB_RUN xvfb-run)  # installed by scripts/setup; the tests fail clearly without it
  endif()
  add_executable(e2e_demo_ui_tests "${CMAKE_CURRENT_LIST_DIR}/demo_ui_test.cpp"
                                   "${CMAKE_CURRENT_LIST_DIR}/demo_play_test.cpp")
  target_link_libraries(e2e_demo_ui_tests PRIVATE
    quillon_render quillon_test_support PkgConfig::QUILLON_JSON GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(e2e_demo_ui_tests PRIVATE QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>")
  add_dependencies(e2e_demo_ui_tests quillon_demo)
  set_target_properties(e2e_demo_ui_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${QUILLON_E2E_XVFB_RUN};-a;-s;-screen 0 1280x720x24 -noreset")
  gtest_discover_tests(e2e_demo_ui_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "e2e;window" RESOURCE_LOCK xvfb)
endif()
