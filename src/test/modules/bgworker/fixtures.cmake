# Modules for the background-worker tests (unit_overhold), variants of worker_fixture.cpp
# built into ${CMAKE_CURRENT_BINARY_DIR}/bgworker_fixtures. The server program loads them
# through shared_preload_libraries and resolves the functions they call from itself.
set(_worker_fixture_source ${CMAKE_CURRENT_LIST_DIR}/worker_fixture.cpp)
set(_worker_fixture_directory ${CMAKE_CURRENT_BINARY_DIR}/bgworker_fixtures)
set(_worker_fixture_variants worker_fixture_many=0 worker_fixture_restart=1)

foreach(_variant IN LISTS _worker_fixture_variants)
  string(REPLACE "=" ";" _parts ${_variant})
  list(GET _parts 0 _name)
  list(GET _parts 1 _number)
  add_library(${_name} MODULE ${_worker_fixture_source})
  norvex_target_setup(${_name} server)
  target_compile_definitions(${_name} PRIVATE WORKER_FIXTURE_VARIANT=${_number})
  set_target_properties(${_name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${_worker_fixture_directory})
  add_dependencies(${_name} norvex_generated_headers)
  add_dependencies(unit_overhold ${_name})
endforeach()
