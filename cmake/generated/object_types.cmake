# The object kinds (catalog/objecttype_ids.h), the object property table and the texts that
# name the kinds (catalog/object_property_table.inc, included by
# src/backend/catalog/objectaddress.cpp) and the privilege-failure messages
# (catalog/aclcheck_messages.inc, included by src/backend/catalog/aclchk.cpp), written by
# src/tools/gen_object_types.py from src/include/catalog/object_types.dat.
set(_object_types_data ${CMAKE_SOURCE_DIR}/src/include/catalog/object_types.dat)
set(_object_types_script ${CMAKE_SOURCE_DIR}/src/tools/gen_object_types.py)
set(_object_types_outputs
  ${NORVEX_GENERATED_DIR}/catalog/objecttype_ids.h
  ${NORVEX_GENERATED_DIR}/catalog/object_property_table.inc
  ${NORVEX_GENERATED_DIR}/catalog/aclcheck_messages.inc)

add_custom_command(
  OUTPUT ${_object_types_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_object_types_script} --data ${_object_types_data}
          --output-dir ${NORVEX_GENERATED_DIR}
  DEPENDS ${_object_types_script} ${_object_types_data}
  COMMENT "Generating the object kinds and the object property table"
  VERBATIM)
norvex_generated_target(norvex_gen_object_types ${_object_types_outputs})
