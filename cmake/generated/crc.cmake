# Lookup tables of the table-driven CRC-32C (src/port/crc32c.cpp), written at build time by
# src/tools/gen_crc_tables.py into generated/port/qz_crc32c_tables.h.
#
# The rule is attached to a target of this directory (norvex_crc_tables), which the shared
# target of generated headers depends on once it exists, so the header is written before
# anything that includes it is compiled, whatever the generator.
set(_crc_tables_header ${NORVEX_GENERATED_DIR}/port/qz_crc32c_tables.h)
add_custom_command(
  OUTPUT ${_crc_tables_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVEX_GENERATED_DIR}/port
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/tools/gen_crc_tables.py
          ${_crc_tables_header}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/tools/gen_crc_tables.py
  COMMENT "Generating CRC-32C tables"
  VERBATIM)
norvex_generated_target(norvex_crc_tables ${_crc_tables_header})
