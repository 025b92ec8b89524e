# Generated sources. Each generator has its own file under cmake/generated/, which runs a
# Python script of src/tools/ into ${NORVEX_GENERATED_DIR} and adds its outputs to one of
# these global properties:
#   NORVEX_SERVER_GENERATED    sources compiled into norvex_core
#   NORVEX_COMMON_GENERATED    sources compiled into both norvex_core and qzcommon_fe
#   NORVEX_GENERATED_HEADERS   headers that some target includes (built before compiling)
set_property(GLOBAL PROPERTY NORVEX_SERVER_GENERATED "")
set_property(GLOBAL PROPERTY NORVEX_COMMON_GENERATED "")
set_property(GLOBAL PROPERTY NORVEX_GENERATED_HEADERS "")

file(GLOB _norvex_generator_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/generated/*.cmake)
list(SORT _norvex_generator_files)
foreach(_generator_file IN LISTS _norvex_generator_files)
  include(${_generator_file})
endforeach()
