# The newest release of packaging/releases gives the manual pages their
# version and date and the Debian package its changelog, so that the
# version is written once, in project().
#
# Sets kzr_manual_pages, the manual pages made for this build, and
# kzr_changelog, the changelog's text.

set(kzr_releases ${PROJECT_SOURCE_DIR}/packaging/releases)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kzr_releases})
file(STRINGS ${kzr_releases} kzr_release_lines)

# The day of the week of a date, as the changelog's RFC 5322 dates want it
# (Zeller's congruence, with January and February counted in the year before).
function(kzr_weekday year month day out)
    if(month LESS 3)
        math(EXPR month "${month} + 12")
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR k "${year} % 100")
    math(EXPR j "${year} / 100")
    math(EXPR h "(${day} + (13 * (${month} + 1)) / 5 + ${k} + ${k} / 4 + ${j} / 4 + 5 * ${j}) % 7")
    set(names Sat Sun Mon Tue Wed Thu Fri)
    list(GET names ${h} name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

set(kzr_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(kzr_changelog "")
set(kzr_newest_version "")
set(kzr_entry_open FALSE)
foreach(line IN LISTS kzr_release_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    if(line MATCHES "^([0-9][0-9.]*) ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        set(version ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_2})
        math(EXPR month "${CMAKE_MATCH_3}")
        math(EXPR day "${CMAKE_MATCH_4}")
        if(kzr_entry_open)
            string(APPEND kzr_changelog "\n${kzr_signature}\n")
        endif()
        if(kzr_newest_version STREQUAL "")
            set(kzr_newest_version ${version})
            set(KZR_RELEASE_DATE "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
        endif()
        kzr_weekday(${year} ${month} ${day} weekday)
        math(EXPR month_index "${month} - 1")
        list(GET kzr_month_names ${month_index} month_name)
        if(day LESS 10)
            set(day "0${day}")
        endif()
        string(APPEND kzr_changelog "kazura (${version}) unstable; urgency=medium\n\n")
        set(kzr_signature
            " -- ${KZR_MAINTAINER}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
        set(kzr_entry_open TRUE)
    elseif(kzr_entry_open AND line MATCHES "^  - (.*)$")
        string(APPEND kzr_changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(kzr_entry_open AND line MATCHES "^    (.*)$")
        string(APPEND kzr_changelog "    ${CMAKE_MATCH_1}\n")
    else()
        message(FATAL_ERROR "${kzr_releases}: a line of no release: ${line}")
    endif()
endforeach()
if(kzr_entry_open)
    string(APPEND kzr_changelog "\n${kzr_signature}")
endif()
if(NOT kzr_newest_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR
        "${kzr_releases} names ${kzr_newest_version} as the newest release, "
        "project() ${PROJECT_VERSION}: add the release or mend the version")
endif()

# The pages as the build installs them, their header with this release.
set(kzr_manual_pages)
foreach(page kzr_idx perusa kazura)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    list(APPEND kzr_manual_pages ${CMAKE_BINARY_DIR}/man/${page}.1)
endforeach()
