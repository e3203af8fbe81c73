# Regenerates a program's texts header from its table and fails when the
# header kept in the tree differs, as it does when the table was edited and
# the header not made again.
#
#   cmake -DPYTHON=... -DGENERATOR=... -DTABLE=... -DHEADER=... -DROOM=... -DOUT=... -P current_test.cmake
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${TABLE} ${OUT} ${ROOM} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${TABLE} does not convert")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${HEADER} RESULT_VARIABLE differs)
if(differs)
    message(FATAL_ERROR "${HEADER} is not what ${TABLE} gives; make it again with\n"
                        "    python3 tools/cp932_texts.py ${ROOM}/texts.txt ${ROOM}/texts.h ${ROOM}")
endif()
