# The built-in settings: their variables, option tables and the five typed tables, generated
# from src/backend/utils/misc/settings.dat by src/tools/gen_settings.py. Both outputs are
# included by hand-written sources (utils/guc.h, guc_tables.cpp), so they go on the list of
# headers built before anything is compiled.
set(_settings_data ${CMAKE_SOURCE_DIR}/src/backend/utils/misc/settings.dat)
set(_settings_generator ${CMAKE_SOURCE_DIR}/src/tools/gen_settings.py)
set(_settings_outputs
  ${NORVEX_GENERATED_DIR}/utils/guc_vars.h
  ${NORVEX_GENERATED_DIR}/utils/guc_tables_gen.inc)

add_custom_command(
  OUTPUT ${_settings_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_settings_generator} ${_settings_data} ${NORVEX_GENERATED_DIR}
  DEPENDS ${_settings_data} ${_settings_generator}
  COMMENT "Generating the settings tables"
  VERBATIM)
norvex_generated_target(norvex_settings_tables ${_settings_outputs})

# The generator's own checks on malformed data files.
if(NORVEX_TESTS)
  add_test(NAME settings_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/utils/misc/gen_settings_test.py
                   ${_settings_generator})
endif()
