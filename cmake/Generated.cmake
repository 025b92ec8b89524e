# Generated files. Each generator has its own file under cmake/generated/, which runs a
# Python script of src/tools/ into ${NORVEX_GENERATED_DIR} and hands its outputs to
# norvex_generated_target (below). Generated sources that a library compiles are also added to
# one of these global properties:
#   NORVEX_SERVER_GENERATED    sources compiled into norvex_core
#   NORVEX_COMMON_GENERATED    sources compiled into both norvex_core and qzcommon_fe
#   NORVEX_GENERATED_HEADERS   every generated file (kept by norvex_generated_target)
#   NORVEX_BUILTIN_GENERATED   generated server sources that define built-in functions, which
#                              the built-in function table generator scans
set_property(GLOBAL PROPERTY NORVEX_SERVER_GENERATED "")
set_property(GLOBAL PROPERTY NORVEX_BUILTIN_GENERATED "")
set_property(GLOBAL PROPERTY NORVEX_COMMON_GENERATED "")
set_property(GLOBAL PROPERTY NORVEX_GENERATED_HEADERS "")

# Attaches generated files to the build. The rules that write them are declared in this
# top-level scope, but the libraries that include them are defined under src/: a custom target
# of this scope owns the rules, and the shared target norvex_generated_headers (defined later,
# in src/) depends on it, so every generated file exists before anything that includes it is
# compiled.
#   norvex_generated_target(<target> [ALL] <outputs>...)
function(norvex_generated_target target)
  set(all_flag "")
  set(outputs ${ARGN})
  if(ARGV1 STREQUAL "ALL")
    set(all_flag ALL)
    list(REMOVE_AT outputs 0)
  endif()
  add_custom_target(${target} ${all_flag} DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY NORVEX_GENERATED_HEADERS ${outputs})
  # A deferred call reads its arguments when it runs: expand the target name now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\"
                 CALL add_dependencies norvex_generated_headers ${target})")
endfunction()

# The Unicode Character Database files of the Debian package unicode-data
# (scripts/install-deps), read by the Unicode table generators.
set(NORVEX_UNICODE_DIR "/usr/share/unicode" CACHE PATH
    "directory holding the Unicode Character Database files (UnicodeData.txt and others)")

# The built-in function table comes last: it scans the built-in functions that the other
# generators write.
file(GLOB _norvex_generator_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/generated/*.cmake)
list(SORT _norvex_generator_files)
list(REMOVE_ITEM _norvex_generator_files ${CMAKE_SOURCE_DIR}/cmake/generated/fmgrtab.cmake)
foreach(_generator_file IN LISTS _norvex_generator_files)
  include(${_generator_file})
endforeach()
include(${CMAKE_SOURCE_DIR}/cmake/generated/fmgrtab.cmake)
