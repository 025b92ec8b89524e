# Constant tables of the shortest decimal output of floating-point numbers (powers of five,
# their inverses and the digit pairs), written at build time by
# src/tools/gen_shortest_dec_tables.py into generated/common/shortest_dec_tables.h for
# src/common/shortest_dec.cpp.
#
# The rule is attached to a target of this directory (norvex_shortest_dec_tables), which the
# shared target of generated headers depends on once it exists, so the header is written
# before anything that includes it is compiled.
set(_shortest_dec_tables ${NORVEX_GENERATED_DIR}/common/shortest_dec_tables.h)
add_custom_command(
  OUTPUT ${_shortest_dec_tables}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVEX_GENERATED_DIR}/common
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/tools/gen_shortest_dec_tables.py
          ${_shortest_dec_tables}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/tools/gen_shortest_dec_tables.py
  COMMENT "Generating shortest decimal output tables"
  VERBATIM)
norvex_generated_target(norvex_shortest_dec_tables ${_shortest_dec_tables})
