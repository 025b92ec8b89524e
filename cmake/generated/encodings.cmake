# Encoding tables, written at build time by src/tools/gen_encodings.py from
# src/include/mb/encodings.txt: the qz_enc enumerators (generated/mb/qz_enc_list.h), the
# name, code-set, ICU-name and alias tables (generated/common/encnames_tables.h, included by
# src/common/encnames.cpp) and the routine table (generated/common/wchar_table.h, included
# by src/common/wchar.cpp).
set(_encodings_input ${CMAKE_SOURCE_DIR}/src/include/mb/encodings.txt)
set(_encodings_script ${CMAKE_SOURCE_DIR}/src/tools/gen_encodings.py)
set(_encodings_outputs ${NORVEX_GENERATED_DIR}/mb/qz_enc_list.h
                       ${NORVEX_GENERATED_DIR}/common/encnames_tables.h
                       ${NORVEX_GENERATED_DIR}/common/wchar_table.h)
add_custom_command(
  OUTPUT ${_encodings_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVEX_GENERATED_DIR}/mb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVEX_GENERATED_DIR}/common
  COMMAND ${Python3_EXECUTABLE} ${_encodings_script} ${_encodings_input} ${_encodings_outputs}
  DEPENDS ${_encodings_script} ${_encodings_input}
  COMMENT "Generating encoding tables"
  VERBATIM)
norvex_generated_target(norvex_encoding_tables ${_encodings_outputs})
