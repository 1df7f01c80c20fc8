# Helpers shared by end-to-end tests and by unit tests that need files: a child-process
# runner with captured output (support/process.hpp) and temporary file trees
# (support/temp_dir.hpp).
add_library(quillon_test_support STATIC "${CMAKE_CURRENT_LIST_DIR}/support/process.cpp")
target_include_directories(quillon_test_support PUBLIC "${CMAKE_CURRENT_LIST_DIR}/support")
target_link_libraries(quillon_test_support PUBLIC GTest::gtest)
