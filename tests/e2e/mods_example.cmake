# The modding guide's example mod (mods/examples/hello) run by quillon_demo beside the core
# mod, as the guide runs it (windowed, with --hot-reload), so that the guide and its example
# cannot drift from the code. The test binary runs inside xvfb-run and the demo inherits its
# display.
if(QUILLON_BUILD_TESTS)
  quillon_e2e_window_tests(e2e_mods_example_tests
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/mods_example_test.cpp"
    LIBS quillon_localization quillon_mods quillon_vfs
    DEFINITIONS QUILLON_DEMO_MODS_DIR="${PROJECT_SOURCE_DIR}/mods" QUILLON_DOCS_DIR="${PROJECT_SOURCE_DIR}/docs")
endif()
