# KZR_IDX run whole on the real host, in temporary directories.
if(TARGET KZR_IDX)
    add_executable(index_builder_program_test
        ${CMAKE_CURRENT_LIST_DIR}/index_builder_program_test.cpp)
    target_compile_definitions(index_builder_program_test PRIVATE
        KZR_IDX_PROGRAM="$<TARGET_FILE:KZR_IDX>")
    target_link_libraries(index_builder_program_test PRIVATE
        kzr_song_directory kzr_test_support GTest::gtest_main kzr_warnings)
    add_dependencies(index_builder_program_test KZR_IDX)
    gtest_discover_tests(index_builder_program_test TEST_PREFIX index_builder_program.)
endif()
