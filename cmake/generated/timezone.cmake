# Zone files of the time-zone library: the compiled (TZif) files of the system's time-zone
# data are copied by src/tools/copy_timezone_data.py into share/timezone of the build tree,
# which the unit tests read, and installed from there into share/timezone, so that what is
# installed is what is tested.
#
# The copy is attached to a target of its own (norvex_timezone_data), which the shared
# target of generated files depends on, so it is in place before anything is built.
set(NORVEX_TZDATA_DIR "/usr/share/zoneinfo" CACHE PATH
    "directory of compiled zone files (Debian package tzdata) copied into share/timezone")

set(_timezone_dir ${CMAKE_BINARY_DIR}/share/timezone)
set(_timezone_stamp ${CMAKE_BINARY_DIR}/share/timezone.stamp)
set(_timezone_depends ${CMAKE_SOURCE_DIR}/src/tools/copy_timezone_data.py)
# The data package rewrites this file with every release, so a new release copies again.
if(EXISTS ${NORVEX_TZDATA_DIR}/tzdata.zi)
  list(APPEND _timezone_depends ${NORVEX_TZDATA_DIR}/tzdata.zi)
endif()

add_custom_command(
  OUTPUT ${_timezone_stamp}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/tools/copy_timezone_data.py
          ${NORVEX_TZDATA_DIR} ${_timezone_dir} ${_timezone_stamp}
  DEPENDS ${_timezone_depends}
  COMMENT "Copying zone files into share/timezone"
  VERBATIM)
norvex_generated_target(norvex_timezone_data ALL ${_timezone_stamp})

install(DIRECTORY ${_timezone_dir}/ DESTINATION share/timezone)
