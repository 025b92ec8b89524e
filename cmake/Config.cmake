# Build-time facts that the programs report: version strings, the host platform, the compiler
# and its flags, and the addresses printed at the end of help texts. Written into
# generated/qz_config.h, and the configuration report's items and the installation layout
# into generated/qz_config_build.h (included only where they are reported).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE NORVEX_HOST_PLATFORM OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version
                OUTPUT_VARIABLE _norvex_compiler_banner OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\n.*" "" NORVEX_COMPILER_NAME "${_norvex_compiler_banner}")
if(NORVEX_HOST_PLATFORM STREQUAL "")
  set(NORVEX_HOST_PLATFORM "${CMAKE_SYSTEM_PROCESSOR}-linux")
endif()

set(NORVEX_FULL_VERSION
    "NorvexDB ${NORVEX_VERSION} on ${NORVEX_HOST_PLATFORM}, compiled by ${NORVEX_COMPILER_NAME}, 64-bit")
set(NORVEX_EDITION_VERSION
    "NorvexDB (${NORVEX_EDITION}) ${NORVEX_VERSION} on ${NORVEX_HOST_PLATFORM}, compiled by ${NORVEX_COMPILER_NAME}, 64-bit")

# What the build-configuration report (qz_config(), common/config_info.cpp) shows: the
# options the tree was configured with, the compiler, and the preprocessor, compiler and
# linker options every target of ours gets.
set(NORVEX_CONFIG_CONFIGURE
    "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DNORVEX_ASSERTS=${NORVEX_ASSERTS}")
if(NORVEX_SANITIZE)
  string(APPEND NORVEX_CONFIG_CONFIGURE " -DNORVEX_SANITIZE=ON")
endif()
get_directory_property(_norvex_compile_definitions COMPILE_DEFINITIONS)
set(NORVEX_CONFIG_CC "${CMAKE_CXX_COMPILER}")
list(JOIN _norvex_compile_definitions " -D" NORVEX_CONFIG_CPPFLAGS)
if(NOT NORVEX_CONFIG_CPPFLAGS STREQUAL "")
  set(NORVEX_CONFIG_CPPFLAGS "-D${NORVEX_CONFIG_CPPFLAGS}")
endif()
get_directory_property(_norvex_compile_options COMPILE_OPTIONS)
list(JOIN _norvex_compile_options " " _norvex_compile_options)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _norvex_build_type)
set(NORVEX_CONFIG_CFLAGS
    "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_norvex_build_type}} ${_norvex_compile_options} -std=c++${CMAKE_CXX_STANDARD}")
string(STRIP "${NORVEX_CONFIG_CFLAGS}" NORVEX_CONFIG_CFLAGS)
string(REGEX REPLACE "  +" " " NORVEX_CONFIG_CFLAGS "${NORVEX_CONFIG_CFLAGS}")
set(NORVEX_CONFIG_CFLAGS_SL "${CMAKE_SHARED_LIBRARY_CXX_FLAGS}")
set(NORVEX_CONFIG_LDFLAGS "${CMAKE_EXE_LINKER_FLAGS}")
set(NORVEX_CONFIG_LDFLAGS_EX "")
set(NORVEX_CONFIG_LDFLAGS_SL "${CMAKE_SHARED_LINKER_FLAGS}")
set(NORVEX_CONFIG_LIBS "-lcrypto -lz -llz4 -lzstd")
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND NORVEX_CONFIG_LIBS " ${CMAKE_THREAD_LIBS_INIT}")
endif()
foreach(_norvex_lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND NORVEX_CONFIG_LIBS " -l${_norvex_lib}")
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/src/include/qz_config.h.in
               ${NORVEX_GENERATED_DIR}/qz_config.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/include/qz_config_build.h.in
               ${NORVEX_GENERATED_DIR}/qz_config_build.h @ONLY)
