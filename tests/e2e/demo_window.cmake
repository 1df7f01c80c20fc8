# End-to-end tests of quillon_demo's windowed modes under Xvfb: the smoke test, the
# benchmark line, a frame capture, the input smoke test and hot reload of an edited copy
# of the mods. The test binary runs inside
# xvfb-run and the demo inherits its display.
if(QUILLON_BUILD_TESTS)
  find_program(QUILLON_E2E_XVFB_RUN xvfb-run)
  if(NOT QUILLON_E2E_XVFB_RUN)
    set(QUILLON_E2E_XVFB_RUN xvfb-run)  # installed by scripts/setup; the tests fail clearly without it
  endif()
  add_executable(e2e_demo_window_tests "${CMAKE_CURRENT_LIST_DIR}/demo_window_test.cpp")
  target_link_libraries(e2e_demo_window_tests PRIVATE
    quillon_render quillon_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(e2e_demo_window_tests PRIVATE QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>"
                             QUILLON_DEMO_MODS_DIR="${PROJECT_SOURCE_DIR}/mods")
  add_dependencies(e2e_demo_window_tests quillon_demo)
  set_target_properties(e2e_demo_window_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${QUILLON_E2E_XVFB_RUN};-a;-s;-screen 0 1280x720x24 -noreset")
  gtest_discover_tests(e2e_demo_window_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "e2e;window" RESOURCE_LOCK xvfb)
endif()
