# The modding guide's claims checked on a copy of its example mod in headless runs of
# quillon_demo (the windowed run with hot reload is mods_example.cmake).
if(QUILLON_BUILD_TESTS)
  add_executable(e2e_modding_guide_tests "${CMAKE_CURRENT_LIST_DIR}/modding_guide_test.cpp")
  quillon_test_executable(e2e_modding_guide_tests)
  target_link_libraries(e2e_modding_guide_tests PRIVATE
    quillon_test_support quillon_localization quillon_mods quillon_vfs PkgConfig::QUILLON_JSON GTest::gtest GTest::gmock quillon_test_main)
  target_compile_definitions(e2e_modding_guide_tests PRIVATE QUILLON_DEMO_BINARY="$<TARGET_FILE:quillon_demo>"
    QUILLON_DEMO_MODS_DIR="${PROJECT_SOURCE_DIR}/mods" QUILLON_DOCS_DIR="${PROJECT_SOURCE_DIR}/docs")
  add_dependencies(e2e_modding_guide_tests quillon_demo)
  quillon_test_suites(e2e_modding_guide_tests LABELS e2e)
endif()
