# The operators of the integer types (arithmetic and comparisons of the nine operand pairs,
# and the per-width remainder, negation, bitwise and shift functions), written at build time
# by src/tools/gen_int_operators.py from src/backend/utils/adt/int_operators.txt into
# generated/utils/adt/int_operators.cpp, which the server compiles. The source defines
# built-in functions, so the built-in function table generator scans it too.
set(_int_operators_table ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/int_operators.txt)
set(_int_operators_script ${CMAKE_SOURCE_DIR}/src/tools/gen_int_operators.py)
set(_int_operators_source ${NORVEX_GENERATED_DIR}/utils/adt/int_operators.cpp)
add_custom_command(
  OUTPUT ${_int_operators_source}
  COMMAND ${Python3_EXECUTABLE} ${_int_operators_script} ${_int_operators_table}
          ${_int_operators_source}
  DEPENDS ${_int_operators_script} ${_int_operators_table}
  COMMENT "Generating the integer operators"
  VERBATIM)
norvex_generated_target(norvex_int_operators ${_int_operators_source})
set_property(GLOBAL APPEND PROPERTY NORVEX_SERVER_GENERATED ${_int_operators_source})
set_property(GLOBAL APPEND PROPERTY NORVEX_BUILTIN_GENERATED ${_int_operators_source})

if(NORVEX_TESTS)
  # The generator refuses a malformed table with its file and line.
  add_test(NAME gen_int_operators
           COMMAND ${Python3_EXECUTABLE}
                   ${CMAKE_SOURCE_DIR}/src/test/unit/utils/adt/gen_int_operators_test.py
                   ${_int_operators_script} ${_int_operators_table})
endif()
