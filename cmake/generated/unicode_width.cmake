# Display-width tables of UTF-8 text (src/common/wchar.cpp), written at build time by
# src/tools/gen_unicode_width.py into generated/common/unicode_width_tables.h from the Unicode
# Character Database files of the Debian package unicode-data (scripts/install-deps).
set(_unicode_width_inputs ${NORVEX_UNICODE_DIR}/UnicodeData.txt
                          ${NORVEX_UNICODE_DIR}/EastAsianWidth.txt)
foreach(_input IN LISTS _unicode_width_inputs)
  if(NOT EXISTS ${_input})
    message(FATAL_ERROR "${_input} is missing: install the package unicode-data "
                        "(scripts/install-deps) or set NORVEX_UNICODE_DIR")
  endif()
endforeach()
set(_unicode_width_script ${CMAKE_SOURCE_DIR}/src/tools/gen_unicode_width.py)
set(_unicode_width_header ${NORVEX_GENERATED_DIR}/common/unicode_width_tables.h)
add_custom_command(
  OUTPUT ${_unicode_width_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVEX_GENERATED_DIR}/common
  COMMAND ${Python3_EXECUTABLE} ${_unicode_width_script} ${_unicode_width_inputs}
          ${_unicode_width_header}
  DEPENDS ${_unicode_width_script} ${_unicode_width_inputs}
  COMMENT "Generating Unicode display-width tables"
  VERBATIM)
norvex_generated_target(norvex_unicode_width_tables ${_unicode_width_header})
