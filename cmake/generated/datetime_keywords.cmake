# Keyword tables of date/time input: src/tools/gen_datetime_keywords.py reads
# src/backend/utils/adt/datetime_keywords.dat and writes utils/datetime_keywords.inc, which
# src/backend/utils/adt/datetime.cpp includes. The generator refuses rows out of order, so a
# table that bisection could not search stops the build.
set(_datetime_keywords_data ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/datetime_keywords.dat)
set(_datetime_keywords_script ${CMAKE_SOURCE_DIR}/src/tools/gen_datetime_keywords.py)
set(_datetime_keywords_output ${NORVEX_GENERATED_DIR}/utils/datetime_keywords.inc)
add_custom_command(
  OUTPUT ${_datetime_keywords_output}
  COMMAND ${Python3_EXECUTABLE} ${_datetime_keywords_script}
          ${_datetime_keywords_data} ${_datetime_keywords_output}
  DEPENDS ${_datetime_keywords_script} ${_datetime_keywords_data}
  COMMENT "Generating the date/time keyword tables"
  VERBATIM)
norvex_generated_target(norvex_datetime_keywords ${_datetime_keywords_output})

# The generator's refusals, on hand-made data files.
if(NORVEX_TESTS)
  add_test(NAME datetime_keywords_generator
           COMMAND ${Python3_EXECUTABLE}
                   ${CMAKE_SOURCE_DIR}/src/test/unit/utils/adt/gen_datetime_keywords_test.py
                   ${_datetime_keywords_script})
endif()
