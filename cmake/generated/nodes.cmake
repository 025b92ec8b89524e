# Node definitions: the NodeTag enumeration, the node structs, the text writers and readers, the
# deep copy, equality and query jumbling, and the node tests' fixtures, generated from
# src/include/nodes/nodedefs.txt by src/tools/gen_nodes.py. The outputs are
# headers and .inc files included by hand-written sources, so they go on the list of headers
# built before anything is compiled.
set(_nodes_table ${CMAKE_SOURCE_DIR}/src/include/nodes/nodedefs.txt)
set(_nodes_generator ${CMAKE_SOURCE_DIR}/src/tools/gen_nodes.py)

# The set of outputs depends on the groups in the table: ask the generator, and configure
# again whenever the table or the generator changes.
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${_nodes_generator} --list-outputs ${_nodes_table}
  OUTPUT_VARIABLE _nodes_output_list
  ERROR_VARIABLE _nodes_errors
  RESULT_VARIABLE _nodes_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _nodes_result EQUAL 0)
  message(FATAL_ERROR "node definitions: ${_nodes_errors}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_nodes_table} ${_nodes_generator})

string(REPLACE "\n" ";" _nodes_output_list "${_nodes_output_list}")
set(_nodes_outputs "")
foreach(_output IN LISTS _nodes_output_list)
  list(APPEND _nodes_outputs ${NORVEX_GENERATED_DIR}/${_output})
endforeach()

add_custom_command(
  OUTPUT ${_nodes_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_nodes_generator} --output-dir ${NORVEX_GENERATED_DIR}
          ${_nodes_table}
  DEPENDS ${_nodes_table} ${_nodes_generator}
  COMMENT "Generating node definitions"
  VERBATIM)
norvex_generated_target(norvex_generate_nodes ${_nodes_outputs})

# The generator's own checks: malformed tables, and the shapes of node types the table does
# not use yet compiled together with the hand-written writer and reader.
if(NORVEX_TESTS)
  add_test(NAME node_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/nodes/gen_nodes_test.py
                   ${CMAKE_SOURCE_DIR} ${NORVEX_GENERATED_DIR} ${CMAKE_CXX_COMPILER})
endif()
