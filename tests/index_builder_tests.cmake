# KZR_IDX run whole on the real host, in temporary directories.
if(TARGET KZR_IDX AND CMAKE_CROSSCOMPILING)
    # The driver is a program of the build host: a cross build runs the Linux
    # build's with its own program and the emulator, all cases in one test.
    # Wine's services, started by the first program of a session, keep that
    # program's standard output open until they end; a program of no interest
    # starts them here, so that the driver's runs find them running and its
    # pipes close when each run ends. (No semicolons: they would split the
    # command into a list.)
    set(driver_command [=[
        driver=$1 program=$2
        shift 2
        if [ ! -x "$driver" ]
        then
            echo "no Linux build's driver at $driver: cmake --workflow --preset dev makes it"
            exit 1
        fi
        "$@" cmd /c exit </dev/null >/dev/null 2>&1
        exec "$driver" "$program" "$@"
    ]=])
    add_test(NAME index_builder_program
             COMMAND sh -c ${driver_command} sh ${KZR_LINUX_BUILD}/tests/index_builder_program_test
                     $<TARGET_FILE:KZR_IDX> ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(index_builder_program PROPERTIES
        FIXTURES_REQUIRED "emulator;linux_build" TIMEOUT 180)
elseif(TARGET KZR_IDX)
    add_executable(index_builder_program_test
        ${CMAKE_CURRENT_LIST_DIR}/index_builder_program_test.cpp)
    target_compile_definitions(index_builder_program_test PRIVATE
        KZR_IDX_PROGRAM="$<TARGET_FILE:KZR_IDX>")
    target_link_libraries(index_builder_program_test PRIVATE
        kzr_song_directory kzr_test_support GTest::gtest kzr_warnings)
    add_dependencies(index_builder_program_test KZR_IDX)
    gtest_discover_tests(index_builder_program_test TEST_PREFIX index_builder_program.)
endif()
