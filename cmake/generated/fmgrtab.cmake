# The built-in function table (utils/fmgrtab_data.inc, included by
# src/backend/utils/fmgr/fmgrtab.cpp), the declarations of the built-in functions
# (utils/fmgrprotos.h) and their identifiers (utils/fmgroids.h), written by src/tools/gen_fmgrtab.py from the function catalog's rows
# in src/include/catalog/qz_proc.dat.
#
# The generator also scans the server's sources for the definitions of built-in functions,
# so the rule depends on every one of them: a function that appears is linked into the table
# at the next build. Outputs are rewritten only when their text changes, so an edit that adds
# no built-in function recompiles nothing.
set(_fmgrtab_data ${CMAKE_SOURCE_DIR}/src/include/catalog/qz_proc.dat)
set(_fmgrtab_script ${CMAKE_SOURCE_DIR}/src/tools/gen_fmgrtab.py)
set(_fmgrtab_outputs
  ${NORVEX_GENERATED_DIR}/utils/fmgrprotos.h
  ${NORVEX_GENERATED_DIR}/utils/fmgroids.h
  ${NORVEX_GENERATED_DIR}/utils/fmgrtab_data.inc)

# The directories that build modules of their own hold no built-in functions.
set(_fmgrtab_excluded conversion_procs libzkwalreceiver qzoutput)
file(GLOB_RECURSE _fmgrtab_scanned CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/backend/*.cpp)
list(FILTER _fmgrtab_scanned EXCLUDE REGEX "/conversion_procs/|/libzkwalreceiver/|/qzoutput/")
# Generated sources that define built-in functions (see Generated.cmake).
get_property(_fmgrtab_generated GLOBAL PROPERTY NORVEX_BUILTIN_GENERATED)
set(_fmgrtab_generated_arguments "")
foreach(_source IN LISTS _fmgrtab_generated)
  list(APPEND _fmgrtab_generated_arguments --scan ${_source})
endforeach()
set(_fmgrtab_exclude_arguments "")
foreach(_directory IN LISTS _fmgrtab_excluded)
  list(APPEND _fmgrtab_exclude_arguments --exclude ${_directory})
endforeach()

add_custom_command(
  OUTPUT ${_fmgrtab_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_fmgrtab_script} --data ${_fmgrtab_data}
          --scan ${CMAKE_SOURCE_DIR}/src/backend ${_fmgrtab_generated_arguments}
          ${_fmgrtab_exclude_arguments}
          --output-dir ${NORVEX_GENERATED_DIR}
  DEPENDS ${_fmgrtab_script} ${_fmgrtab_data} ${_fmgrtab_scanned} ${_fmgrtab_generated}
  COMMENT "Generating the built-in function table"
  VERBATIM)
norvex_generated_target(norvex_fmgrtab ${_fmgrtab_outputs})

# The generator's own checks: definition finding, stubs, malformed rows and unsafe definitions.
if(NORVEX_TESTS)
  add_test(NAME fmgrtab_generator
           COMMAND ${Python3_EXECUTABLE}
                   ${CMAKE_SOURCE_DIR}/src/test/unit/utils/fmgr/gen_fmgrtab_test.py
                   ${CMAKE_SOURCE_DIR})
endif()
