# The Windows package: `cpack --preset windows` writes
# kazura-<version>-windows-x64.zip, one folder holding the three programs, the
# README, the licence, the libraries' notices and the manual pages as plain
# text.
install(TARGETS KZR_IDX PERUSA kazura RUNTIME DESTINATION .)

# Every text file of the package ends its lines with CR LF, as Windows text
# does, so that any editor there shows its lines.
set(kzr_package_texts)
foreach(pair "README.md:README.md" "LICENSE:LICENSE.txt")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 name)
    set(text ${CMAKE_BINARY_DIR}/package-texts/${name})
    add_custom_command(OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package-texts
        COMMAND sh -c "sed 's/$/\\r/' \"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${text}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        VERBATIM)
    list(APPEND kzr_package_texts ${text})
endforeach()

# The manual pages formatted as a terminal shows them, without the
# overstrikes for bold and underline, and with CR LF line ends.
find_program(KZR_GROFF groff REQUIRED)
foreach(page kzr_idx perusa kazura)
    string(TOUPPER ${page} name)
    set(text ${CMAKE_BINARY_DIR}/package-texts/${name}.TXT)
    add_custom_command(OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package-texts
        COMMAND sh -c "\"$1\" -k -man -Tutf8 -P-cbou \"$2\" | sed 's/$/\\r/' >\"$3\""
                sh ${KZR_GROFF} ${CMAKE_BINARY_DIR}/man/${page}.1 ${text}
        DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
        VERBATIM)
    list(APPEND kzr_package_texts ${text})
endforeach()
# kazura.exe holds the archive libraries, whose licences ask that their
# authors' notices go along with it: Debian's statement of each package's
# authors and terms, in one text.
if(KZR_ARCHIVES AND kzr_mingw_prefixes)
    set(kzr_notices "kazura.exe holds these libraries, built from Debian's source packages.\n")
    foreach(prefix IN LISTS kzr_mingw_prefixes)
        get_filename_component(package ${prefix} DIRECTORY)
        get_filename_component(package ${package} NAME)
        file(GLOB copyrights ${prefix}/share/doc/*/copyright)
        foreach(copyright IN LISTS copyrights)
            file(READ ${copyright} text)
            string(APPEND kzr_notices "\n${package}\n\n${text}")
        endforeach()
    endforeach()
    string(REPLACE "\r\n" "\n" kzr_notices "${kzr_notices}")
    string(REPLACE "\n" "\r\n" kzr_notices "${kzr_notices}")
    set(text ${CMAKE_BINARY_DIR}/package-texts/LIBRARIES.txt)
    kzr_write_when_changed(${text} "${kzr_notices}")
    list(APPEND kzr_package_texts ${text})
endif()
add_custom_target(kzr_package_texts ALL DEPENDS ${kzr_package_texts})
install(FILES ${kzr_package_texts} DESTINATION .)

set(CPACK_PACKAGE_NAME kazura)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kazura developers")
set(CPACK_PACKAGE_FILE_NAME kazura-${PROJECT_VERSION}-windows-x64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
