# Both programs run whole on the real host against what users and systems do
# to them: kills and signals at any moment, a disk that refuses the index,
# and entries, names, directories, arguments and inputs no DOS disk holds.
if(TARGET KZR_IDX AND TARGET PERUSA)
    add_executable(robustness_test
        ${CMAKE_CURRENT_LIST_DIR}/program_run.cpp
        ${CMAKE_CURRENT_LIST_DIR}/endings_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/bad_input_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/sharing_test.cpp)
    target_include_directories(robustness_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(robustness_test PRIVATE
        KZR_IDX_PROGRAM="$<TARGET_FILE:KZR_IDX>"
        PERUSA_PROGRAM="$<TARGET_FILE:PERUSA>"
        KZR_PACKAGE_VERSION="${PROJECT_VERSION}")
    target_link_libraries(robustness_test PRIVATE
        kzr_song_directory kzr_test_support GTest::gtest_main kzr_warnings)
    # openpty, for the runs on a pseudo-terminal.
    target_link_libraries(robustness_test PRIVATE ${KZR_PTY_LIBRARIES})
    add_dependencies(robustness_test KZR_IDX PERUSA)
    # The kills at every moment of a run take a minute or two on a machine of
    # two loaded cores.
    gtest_discover_tests(robustness_test TEST_PREFIX robustness.
        PROPERTIES TIMEOUT 300 ${KZR_LOCALE_TEST_PROPERTIES})
endif()
