# The system cache identifiers (utils/syscache_ids.h) and the table the caches are created
# from (utils/syscache_table.inc, included by src/backend/utils/cache/syscache.cpp), written
# by src/tools/gen_syscache.py from src/include/catalog/syscache_info.dat.
set(_syscache_data ${CMAKE_SOURCE_DIR}/src/include/catalog/syscache_info.dat)
set(_syscache_script ${CMAKE_SOURCE_DIR}/src/tools/gen_syscache.py)
set(_syscache_outputs
  ${NORVEX_GENERATED_DIR}/utils/syscache_ids.h
  ${NORVEX_GENERATED_DIR}/utils/syscache_table.inc)

add_custom_command(
  OUTPUT ${_syscache_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_syscache_script} --data ${_syscache_data}
          --output-dir ${NORVEX_GENERATED_DIR}
  DEPENDS ${_syscache_script} ${_syscache_data}
  COMMENT "Generating the system cache table"
  VERBATIM)
norvex_generated_target(norvex_gen_syscache ${_syscache_outputs})
