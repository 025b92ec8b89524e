# utils/errcodes.h: the SQLSTATE condition macros, from src/backend/utils/errcodes.txt.
set(_errcodes_input ${CMAKE_SOURCE_DIR}/src/backend/utils/errcodes.txt)
set(_errcodes_script ${CMAKE_SOURCE_DIR}/src/tools/gen_errcodes.py)
set(_errcodes_output ${NORVEX_GENERATED_DIR}/utils/errcodes.h)

file(MAKE_DIRECTORY ${NORVEX_GENERATED_DIR}/utils)
add_custom_command(
  OUTPUT ${_errcodes_output}
  COMMAND ${Python3_EXECUTABLE} ${_errcodes_script} ${_errcodes_input} ${_errcodes_output}
  DEPENDS ${_errcodes_script} ${_errcodes_input}
  COMMENT "Generating utils/errcodes.h"
  VERBATIM)
norvex_generated_target(norvex_gen_errcodes ${_errcodes_output})
