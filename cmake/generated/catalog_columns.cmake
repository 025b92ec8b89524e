# The column records of the catalogs that the relation cache hard-wires, with the table of
# hard-wired catalogs (catalog/catalog_columns.inc), and the checks that the catalogs' C
# structs overlay their rows (catalog/catalog_struct_checks.inc), both included by
# src/backend/utils/cache/relcache_init.cpp and written by src/tools/gen_catalog_columns.py
# from src/include/catalog/catalog_columns.dat.
set(_catalog_columns_data ${CMAKE_SOURCE_DIR}/src/include/catalog/catalog_columns.dat)
set(_catalog_columns_script ${CMAKE_SOURCE_DIR}/src/tools/gen_catalog_columns.py)
set(_catalog_columns_outputs
  ${NORVEX_GENERATED_DIR}/catalog/catalog_columns.inc
  ${NORVEX_GENERATED_DIR}/catalog/catalog_struct_checks.inc)

add_custom_command(
  OUTPUT ${_catalog_columns_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_catalog_columns_script} --data ${_catalog_columns_data}
          --output-dir ${NORVEX_GENERATED_DIR}
  DEPENDS ${_catalog_columns_script} ${_catalog_columns_data}
  COMMENT "Generating the catalogs' column records"
  VERBATIM)
norvex_generated_target(norvex_gen_catalog_columns ${_catalog_columns_outputs})
