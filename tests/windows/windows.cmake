# The Windows programs run whole under wine: the same index and reports as
# the Linux build makes of the same songs, and the screen in a real terminal.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET KZR_IDX AND TARGET PERUSA)
    add_test(NAME windows.same_as_linux
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/same_as_linux.py
                     ${KZR_LINUX_BUILD} $<TARGET_FILE:KZR_IDX> $<TARGET_FILE:PERUSA>
                     ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(windows.same_as_linux PROPERTIES
        FIXTURES_REQUIRED "emulator;linux_build" TIMEOUT 300)
    if(TARGET kazura)
        add_test(NAME windows.kazura
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/kazura_under_wine.py
                         $<TARGET_FILE:kazura> $<TARGET_FILE:KZR_IDX> ${CMAKE_CROSSCOMPILING_EMULATOR})
        set_tests_properties(windows.kazura PROPERTIES FIXTURES_REQUIRED emulator TIMEOUT 300)
    endif()
    foreach(case index_builder_run index_builder_interrupted viewer_report viewer_interrupted)
        add_test(NAME windows.screen.${case}
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/screen_under_wine.py
                         $<TARGET_FILE:KZR_IDX> $<TARGET_FILE:PERUSA> ${case}
                         ${CMAKE_CROSSCOMPILING_EMULATOR})
        set_tests_properties(windows.screen.${case} PROPERTIES
            SKIP_RETURN_CODE 77 FIXTURES_REQUIRED emulator TIMEOUT 180)
    endforeach()
endif()
