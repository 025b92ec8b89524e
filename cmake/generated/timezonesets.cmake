# Time-zone abbreviation sets: src/tools/gen_timezonesets.py reads the compiled zone files of
# the system's time-zone data and writes "Default" and one set per zone region into
# share/timezonesets of the build tree, which the unit tests read, and which is installed
# from there into share/timezonesets, so that what is installed is what is tested.
set(_timezonesets_dir ${CMAKE_BINARY_DIR}/share/timezonesets)
set(_timezonesets_stamp ${CMAKE_BINARY_DIR}/share/timezonesets.stamp)
set(_timezonesets_script ${CMAKE_SOURCE_DIR}/src/tools/gen_timezonesets.py)
set(_timezonesets_depends ${_timezonesets_script})
# The data package rewrites this file with every release, so a new release writes again.
if(EXISTS ${NORVEX_TZDATA_DIR}/tzdata.zi)
  list(APPEND _timezonesets_depends ${NORVEX_TZDATA_DIR}/tzdata.zi)
endif()

add_custom_command(
  OUTPUT ${_timezonesets_stamp}
  COMMAND ${Python3_EXECUTABLE} ${_timezonesets_script}
          ${NORVEX_TZDATA_DIR} ${_timezonesets_dir} ${_timezonesets_stamp}
  DEPENDS ${_timezonesets_depends}
  COMMENT "Writing time-zone abbreviation sets into share/timezonesets"
  VERBATIM)
norvex_generated_target(norvex_timezonesets ALL ${_timezonesets_stamp})

install(DIRECTORY ${_timezonesets_dir}/ DESTINATION share/timezonesets)

# The generator's own checks on hand-made zone files.
if(NORVEX_TESTS)
  add_test(NAME timezonesets_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/utils/misc/gen_timezonesets_test.py
                   ${_timezonesets_script})
endif()
