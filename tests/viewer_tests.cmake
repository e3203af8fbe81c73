# PERUSA run whole, in a temporary directory, one ctest test per case; in a
# cross build through its emulator (the Windows build under wine).
if(TARGET PERUSA)
    foreach(case recomposer_with_doc midi japanese_name missing_file no_kind no_argument
                 two_arguments)
        add_test(NAME viewer_program.${case}
                 COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/viewer_program_test.sh
                         $<TARGET_FILE:PERUSA> ${case} ${CMAKE_CROSSCOMPILING_EMULATOR})
        set_tests_properties(viewer_program.${case} PROPERTIES FIXTURES_REQUIRED emulator)
    endforeach()
endif()
