# Helpers shared by end-to-end tests and by unit tests that need files: a child-process
# runner with captured output (support/process.hpp), temporary file trees
# (support/temp_tree.hpp) and a guard lowering the descriptor limit (support/descriptor_limit.hpp).
add_library(quillon_test_support STATIC "${CMAKE_CURRENT_LIST_DIR}/support/process.cpp")
target_include_directories(quillon_test_support PUBLIC "${CMAKE_CURRENT_LIST_DIR}/support")
target_link_libraries(quillon_test_support PUBLIC GTest::gtest)

add_executable(e2e_support_tests "${CMAKE_CURRENT_LIST_DIR}/support/process_test.cpp")
target_link_libraries(e2e_support_tests PRIVATE quillon_test_support GTest::gtest_main)
gtest_discover_tests(e2e_support_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS e2e)
