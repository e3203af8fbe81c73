# kazura run whole against KZR_IDX and PERUSA, one ctest test per case.
if(TARGET KZR_IDX AND TARGET PERUSA)
    foreach(case output_paths interrupted
                 samples tree song_less exports find trees dry_run show list bad_inputs unlistable
                 signals progress)
        add_test(NAME kazura_program.${case}
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/kazura_test.py
                         $<TARGET_FILE:kazura> $<TARGET_FILE:KZR_IDX> $<TARGET_FILE:PERUSA> ${case})
        set_tests_properties(kazura_program.${case} PROPERTIES TIMEOUT 300)
    endforeach()
    # The locale's character set, from the EUC-JP locale the tests make.
    if(KZR_LOCALE_TEST_PROPERTIES)
        add_test(NAME kazura_program.locale
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/kazura_test.py
                         $<TARGET_FILE:kazura> $<TARGET_FILE:KZR_IDX> $<TARGET_FILE:PERUSA> locale)
        set_tests_properties(kazura_program.locale PROPERTIES ${KZR_LOCALE_TEST_PROPERTIES})
    endif()
endif()

# The walk of a tree that changes under it, of a chain deeper than any path,
# of folders that cannot be entered and with too few descriptors; each index
# against KZR_IDX's.
if(TARGET KZR_IDX)
    foreach(case swap_watched swap_paused deep permissions descriptors lookups)
        add_test(NAME kazura_walk.${case}
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/walk_test.py
                         $<TARGET_FILE:kazura> $<TARGET_FILE:KZR_IDX> ${case})
        set_tests_properties(kazura_walk.${case} PROPERTIES TIMEOUT 300)
    endforeach()
endif()

# Songs inside archives made by lha (jlha-utils) and Python's zipfile,
# against the same members unpacked by lhasa and unzip.
foreach(case lzh zip nested hostile)
    add_test(NAME kazura_archives.${case}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/archive_test.py
                     $<TARGET_FILE:kazura> ${case})
    set_tests_properties(kazura_archives.${case} PROPERTIES TIMEOUT 300)
endforeach()

# find folds as the catalogue page does, in headless Chromium (the catalogue's
# browser tests' Python).
if(TARGET catalogue_page_tool)
    add_test(NAME kazura_program.fold
             COMMAND ${KZR_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/fold_test.py
                     $<TARGET_FILE:kazura_fold_tool> $<TARGET_FILE:catalogue_page_tool>)
    set_tests_properties(kazura_program.fold PROPERTIES TIMEOUT 300)
endif()

# The bash completion written at build time, alone in a plain bash.
if(TARGET kazura_completion_scripts)
    add_test(NAME kazura_program.completion
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/completion_test.py
                     $<TARGET_FILE:kazura> ${CMAKE_BINARY_DIR}/completions)
endif()
