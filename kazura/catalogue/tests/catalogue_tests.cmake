# The catalogue page parsed by html5lib's strict parser and used in headless
# Chromium (chromium, chromium-driver, python3-selenium, python3-html5lib).
# Debian's own python3 has the Selenium and html5lib packages.
set(KZR_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "The python3 with Selenium and html5lib")
foreach(case Page WithScript Library WithoutScript ManySongs)
    add_test(NAME catalogue.browser.${case}
             COMMAND ${KZR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/browser_test.py
                     $<TARGET_FILE:catalogue_page_tool> ${CMAKE_CURRENT_BINARY_DIR} ${case})
    set_tests_properties(catalogue.browser.${case} PROPERTIES TIMEOUT 480)
endforeach()

# kazura catalogue itself, on a copy of the sample songs.
if(TARGET kazura)
    foreach(case rows left_out not_regular errors browser)
        add_test(NAME catalogue.program.${case}
                 COMMAND ${KZR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/catalogue_program_test.py
                         $<TARGET_FILE:kazura> Catalogue.test_${case})
        set_tests_properties(catalogue.program.${case} PROPERTIES TIMEOUT 240)
    endforeach()
endif()
