# Loadable modules for the tests of the module loader (unit_utils_fmgr): variants of
# fixture_module.cpp, built into ${CMAKE_CURRENT_BINARY_DIR}/fmgr_fixtures. They link against
# nothing and resolve the server functions they call from the test program, which therefore
# exports its symbols.
set(_fixture_source ${CMAKE_CURRENT_LIST_DIR}/fixture_module.cpp)
set(_fixture_directory ${CMAKE_CURRENT_BINARY_DIR}/fmgr_fixtures)
set(_fixture_variants
  fmgr_fixture=0 fmgr_fixture_nomagic=1 fmgr_fixture_v1700=2 fmgr_fixture_v906=3
  fmgr_fixture_abi=4 fmgr_fixture_namedatalen=5 fmgr_fixture_limits=6
  fmgr_fixture_length=7 fmgr_fixture_padding=8 fmgr_fixture_initfail=9)

foreach(_variant IN LISTS _fixture_variants)
  string(REPLACE "=" ";" _parts ${_variant})
  list(GET _parts 0 _name)
  list(GET _parts 1 _number)
  add_library(${_name} MODULE ${_fixture_source})
  norvex_target_setup(${_name} server)
  target_compile_definitions(${_name} PRIVATE FIXTURE_VARIANT=${_number})
  set_target_properties(${_name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${_fixture_directory})
  add_dependencies(${_name} norvex_generated_headers)
  add_dependencies(unit_utils_fmgr ${_name})
endforeach()

set_target_properties(unit_utils_fmgr PROPERTIES ENABLE_EXPORTS ON)
