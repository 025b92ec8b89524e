# Command tags: the CommandTag enumeration (tcop/cmdtaglist.h) and the rows of the tag table
# (tcop/cmdtagtable.inc, included by src/backend/tcop/cmdtag.cpp), from
# src/include/tcop/cmdtaglist.txt by src/tools/gen_cmdtags.py.
set(_cmdtags_input ${CMAKE_SOURCE_DIR}/src/include/tcop/cmdtaglist.txt)
set(_cmdtags_script ${CMAKE_SOURCE_DIR}/src/tools/gen_cmdtags.py)
set(_cmdtags_outputs ${NORVEX_GENERATED_DIR}/tcop/cmdtaglist.h
                     ${NORVEX_GENERATED_DIR}/tcop/cmdtagtable.inc)

add_custom_command(
  OUTPUT ${_cmdtags_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_cmdtags_script} ${_cmdtags_input} ${NORVEX_GENERATED_DIR}
  DEPENDS ${_cmdtags_script} ${_cmdtags_input}
  COMMENT "Generating the command tag table"
  VERBATIM)
norvex_generated_target(norvex_gen_cmdtags ${_cmdtags_outputs})

# The generator refuses malformed tables.
if(NORVEX_TESTS)
  add_test(NAME cmdtag_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/tcop/gen_cmdtags_test.py
                   ${_cmdtags_script})
endif()
