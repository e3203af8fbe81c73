# Fuzz targets. With KZR_FUZZ (the fuzz preset, clang) each is a libFuzzer
# binary; otherwise each links a small main that replays its corpus, and
# CTest runs that replay as an ordinary test.
set(kzr_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

function(kzr_fuzz_target name)
    set(target ${name}_fuzz)
    if(KZR_FUZZ)
        add_executable(${target} ${kzr_fuzz_dir}/${name}_fuzz.cpp)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${target} ${kzr_fuzz_dir}/${name}_fuzz.cpp ${kzr_fuzz_dir}/replay_main.cpp)
        add_test(NAME ${target}_corpus COMMAND ${target} ${kzr_fuzz_dir}/corpus/${name})
        set_tests_properties(${target}_corpus PROPERTIES FIXTURES_REQUIRED emulator)
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_link_libraries(${target} PRIVATE ${ARGN} kzr_warnings)
endfunction()

kzr_fuzz_target(text_mode host)
kzr_fuzz_target(dos_name host)
kzr_fuzz_target(recognition index_builder host_fake)
kzr_fuzz_target(viewer viewer host_fake)
kzr_fuzz_target(notes viewer host_fake)
kzr_fuzz_target(memo_box viewer host_fake)
kzr_fuzz_target(terminal_renderer host)
kzr_fuzz_target(midi kazura_midi)
kzr_fuzz_target(archive kazura_archive)
