# Radix-tree character maps. src/tools/gen_radix_map.py turns a manifest of maps into a
# header of EncodingRadixMap definitions (mb/radixmap.h). The server carries no map of its
# own: the encoding conversion modules generate theirs with this generator. Here it writes
# the maps the unit tests convert with, from the manifest beside those tests, into
# generated/test/radix_maps_fixture.h.
set(_radix_maps_script ${CMAKE_SOURCE_DIR}/src/tools/gen_radix_map.py)
set(_radix_maps_manifest ${CMAKE_SOURCE_DIR}/src/test/unit/utils/mb/radix_maps_fixture.txt)
set(_radix_maps_header ${NORVEX_GENERATED_DIR}/test/radix_maps_fixture.h)
add_custom_command(
  OUTPUT ${_radix_maps_header}
  COMMAND ${Python3_EXECUTABLE} ${_radix_maps_script} ${_radix_maps_manifest}
          ${_radix_maps_header}
  DEPENDS ${_radix_maps_script} ${_radix_maps_manifest}
          ${CMAKE_SOURCE_DIR}/src/test/unit/utils/mb/radix_gb18030_fixture.chart
  COMMENT "Generating the radix-tree maps of the unit tests"
  VERBATIM)
norvex_generated_target(norvex_radix_test_maps ${_radix_maps_header})

# The generator's own checks: trees walked as the server walks them, and refusals.
if(NORVEX_TESTS)
  add_test(NAME radix_map_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/utils/mb/gen_radix_map_test.py
                   ${_radix_maps_script})
endif()
