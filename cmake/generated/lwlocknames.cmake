# storage/lwlocknames.h and storage/lwlocknames.inc: the individual lightweight locks, the
# built-in tranche ids and their names, from src/include/storage/lwlocklist.txt.
set(_lwlocknames_input ${CMAKE_SOURCE_DIR}/src/include/storage/lwlocklist.txt)
set(_lwlocknames_script ${CMAKE_SOURCE_DIR}/src/tools/gen_lwlocknames.py)
set(_lwlocknames_outputs
  ${NORVEX_GENERATED_DIR}/storage/lwlocknames.h
  ${NORVEX_GENERATED_DIR}/storage/lwlocknames.inc)

add_custom_command(
  OUTPUT ${_lwlocknames_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_lwlocknames_script} ${_lwlocknames_input}
          ${NORVEX_GENERATED_DIR}/storage
  DEPENDS ${_lwlocknames_script} ${_lwlocknames_input}
  COMMENT "Generating storage/lwlocknames.h"
  VERBATIM)
norvex_generated_target(norvex_gen_lwlocknames ${_lwlocknames_outputs})

# The generator's own checks: constant names and refused tables.
if(NORVEX_TESTS)
  add_test(NAME lwlocknames_generator
           COMMAND ${Python3_EXECUTABLE}
                   ${CMAKE_SOURCE_DIR}/src/test/unit/storage/lmgr/gen_lwlocknames_test.py
                   ${CMAKE_SOURCE_DIR})
endif()
