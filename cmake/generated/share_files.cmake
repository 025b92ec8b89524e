# Input files of the cluster initialisation program in share/ of the build tree, which the
# tests read through the staged installation and which is installed from there into share/,
# so that what is installed is what is tested:
#  - norvexdb.conf.sample, written by src/tools/gen_config_sample.py from the settings
#    catalogue (settings.dat and the group names of guc_tables.cpp);
#  - the access-file samples and the SQL files of the catalog set-up, copied as they stand
#    (sql_features.txt, the data of a COPY statement, has no comment syntax and is empty
#    until the feature list is written).
set(_config_sample ${CMAKE_BINARY_DIR}/share/norvexdb.conf.sample)
set(_config_sample_script ${CMAKE_SOURCE_DIR}/src/tools/gen_config_sample.py)
add_custom_command(
  OUTPUT ${_config_sample}
  COMMAND ${Python3_EXECUTABLE} ${_config_sample_script}
          ${CMAKE_SOURCE_DIR}/src/backend/utils/misc/settings.dat
          ${CMAKE_SOURCE_DIR}/src/backend/utils/misc/guc_tables.cpp ${_config_sample}
  DEPENDS ${_config_sample_script} ${CMAKE_SOURCE_DIR}/src/tools/gen_settings.py
          ${CMAKE_SOURCE_DIR}/src/backend/utils/misc/settings.dat
          ${CMAKE_SOURCE_DIR}/src/backend/utils/misc/guc_tables.cpp
  COMMENT "Writing the sample configuration file share/norvexdb.conf.sample"
  VERBATIM)

set(_share_sources
  src/backend/libzk/qz_hba.conf.sample
  src/backend/libzk/qz_ident.conf.sample
  src/backend/catalog/system_constraints.sql
  src/backend/catalog/system_functions.sql
  src/backend/catalog/system_views.sql
  src/backend/catalog/information_schema.sql
  src/backend/catalog/sql_features.txt
  src/backend/snowball/snowball_create.sql)
set(_share_outputs ${_config_sample})
foreach(_source IN LISTS _share_sources)
  get_filename_component(_name ${_source} NAME)
  set(_output ${CMAKE_BINARY_DIR}/share/${_name})
  add_custom_command(
    OUTPUT ${_output}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${_source} ${_output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${_source}
    COMMENT "Copying ${_name} into share/"
    VERBATIM)
  list(APPEND _share_outputs ${_output})
endforeach()
norvex_generated_target(norvex_share_files ALL ${_share_outputs})

install(FILES ${_share_outputs} DESTINATION share)
