# The bootstrap template: src/tools/gen_bki.py writes share/norvex.bki of the build tree from
# the catalog sources (src/include/catalog/catalog_columns.dat and qz_proc.dat), which the
# tests read through the staged installation and which is installed from there into share/,
# so that what is installed is what is tested.
set(_bki_output ${CMAKE_BINARY_DIR}/share/norvex.bki)
set(_bki_script ${CMAKE_SOURCE_DIR}/src/tools/gen_bki.py)
set(_bki_depends
  ${_bki_script}
  ${CMAKE_SOURCE_DIR}/src/tools/gen_catalog_columns.py
  ${CMAKE_SOURCE_DIR}/src/include/catalog/catalog_columns.dat
  ${CMAKE_SOURCE_DIR}/src/include/catalog/qz_proc.dat)

add_custom_command(
  OUTPUT ${_bki_output}
  COMMAND ${Python3_EXECUTABLE} ${_bki_script}
          --data ${CMAKE_SOURCE_DIR}/src/include/catalog/catalog_columns.dat
          --procs ${CMAKE_SOURCE_DIR}/src/include/catalog/qz_proc.dat
          --version ${PROJECT_VERSION_MAJOR} --output ${_bki_output}
  DEPENDS ${_bki_depends}
  COMMENT "Writing the bootstrap template share/norvex.bki"
  VERBATIM)
norvex_generated_target(norvex_bki ALL ${_bki_output})

install(FILES ${_bki_output} DESTINATION share)

# The generator's own checks on small catalog sources.
if(NORVEX_TESTS)
  add_test(NAME bki_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/bootstrap/gen_bki_test.py
                   ${_bki_script})
endif()
