# Helpers shared by the CMake files of the tree.

# Compile settings every target of ours gets: the include directories and, for client-side
# code, the QZ_FRONTEND definition that selects the client build of shared routines.
function(norvex_target_setup target kind)
  target_include_directories(${target} PUBLIC
    ${CMAKE_SOURCE_DIR}/src/include
    ${NORVEX_GENERATED_DIR})
  if(kind STREQUAL "frontend")
    target_compile_definitions(${target} PUBLIC QZ_FRONTEND)
  endif()
endfunction()

# A flex scanner compiled into a target: flex turns <source>.l into <name>.cpp in a directory of
# its own under the target's build directory, with full tables, and the build fails when the
# automaton would ever back up (flex's report must say "No backing up.").
#   norvex_flex_scanner(<target> <source.l>)
function(norvex_flex_scanner target source)
  find_program(FLEX_EXECUTABLE flex REQUIRED)
  get_filename_component(name ${source} NAME_WE)
  set(directory ${CMAKE_CURRENT_BINARY_DIR}/${name}_scanner)
  file(MAKE_DIRECTORY ${directory})
  add_custom_command(
    OUTPUT ${directory}/${name}.cpp
    COMMAND ${FLEX_EXECUTABLE} -b -CF -o ${directory}/${name}.cpp ${source}
    COMMAND ${CMAKE_COMMAND} -DREPORT=${directory}/lex.backup -DSCANNER=${name}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_flex_backup.cmake
    WORKING_DIRECTORY ${directory}
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/check_flex_backup.cmake
    COMMENT "Generating the scanner ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${directory}/${name}.cpp)
endfunction()

# Compile settings of test code (the test programs and their support libraries):
# NORVEX_TEST_CFLAGS, without optimisation, since test code runs little and does its work in
# the (optimised) server library, while optimising GoogleTest's expansions costs most of a
# test object's compile time; with line tables only, which serve backtraces and breakpoints
# (the server code keeps its full debugging information; "-O0 -g" gives test code full
# information too).
set(NORVEX_TEST_CFLAGS "-O0 -g1" CACHE STRING "optimisation and debugging options of test code")
function(norvex_test_code target)
  separate_arguments(options UNIX_COMMAND "${NORVEX_TEST_CFLAGS}")
  target_compile_options(${target} PRIVATE ${options})
endfunction()

# The headers that test sources share, precompiled once per kind (server or client build of
# the shared routines) in the test main library of that kind, and reused by every test
# program of the kind: parsing GoogleTest and the standard library would otherwise cost each
# test source several times a server source's whole compile. Every test source then sees
# these headers first, as it would include them anyway (GoogleTest, then the system's first
# header, then the standard library). Quoted names are kept as written, so the generated
# header holds no path of the checkout.
set(NORVEX_TEST_SHARED_HEADERS <gtest/gtest.h> <algorithm> <cstring> <fstream> <functional>
    <map> <memory> <random> <set> <sstream> <string> <vector>)
function(norvex_test_headers target kind)
  set(main norvex_test_main)
  set(first_header [["norvex.h"]])
  if(kind STREQUAL "frontend")
    set(main norvex_test_main_fe)
    set(first_header [["qz_frontend.h"]])
  endif()
  if(target STREQUAL main)
    target_precompile_headers(${target} PRIVATE ${NORVEX_TEST_SHARED_HEADERS} ${first_header})
    # The header is compiled as the test programs' sources are (position-independent code for
    # an executable), or they could not use it; the library's code goes only into them.
    target_compile_options(${target} PRIVATE -fPIE)
  else()
    target_precompile_headers(${target} REUSE_FROM ${main})
  endif()
endfunction()

# One GoogleTest executable for each directory of src/test/unit that holds *_test.cpp files.
# Files named *_fe_test.cpp test the client build and link qzcommon_fe instead of the server.
function(norvex_add_unit_tests root)
  file(GLOB_RECURSE test_files CONFIGURE_DEPENDS ${root}/*_test.cpp)
  set(directories "")
  foreach(file IN LISTS test_files)
    get_filename_component(dir ${file} DIRECTORY)
    list(APPEND directories ${dir})
  endforeach()
  list(REMOVE_DUPLICATES directories)
  foreach(dir IN LISTS directories)
    file(RELATIVE_PATH relative ${root} ${dir})
    string(REPLACE "/" "_" name "unit_${relative}")
    file(GLOB server_files CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(FILTER server_files EXCLUDE REGEX "_fe_test\\.cpp$")
    file(GLOB frontend_files CONFIGURE_DEPENDS ${dir}/*_fe_test.cpp)
    file(GLOB helper_files CONFIGURE_DEPENDS ${dir}/*_helper.cpp)
    if(server_files)
      norvex_add_test_executable(${name} server "${server_files};${helper_files}")
    endif()
    if(frontend_files)
      norvex_add_test_executable(${name}_fe frontend "${frontend_files}")
    endif()
  endforeach()
endfunction()

# Test sources are compiled in batches of eight, one translation unit each: every test source
# would otherwise pay again for the templates GoogleTest and the shared headers instantiate,
# which cost more than most tests' own code. So the file-local names of the test sources of one
# directory (anonymous namespaces, static functions, constants) must differ. A batch includes
# its sources by paths relative to itself, so that the compiler cache serves another checkout
# whose build tree sits at the same place within it.
set(NORVEX_TEST_BATCH_SIZE 8)
function(norvex_test_batches name files out)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/test_batches)
  list(REMOVE_ITEM files "")
  set(batches "")
  set(content "")
  set(count 0)
  set(number 0)
  list(LENGTH files total)
  set(seen 0)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${batch_dir} ${file})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${seen} + 1")
    if(count EQUAL NORVEX_TEST_BATCH_SIZE OR seen EQUAL total)
      set(batch ${batch_dir}/${name}_${number}.cpp)
      # Rewritten only when its list changes, so that a new configuration rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
      list(APPEND batches ${batch})
      set(content "")
      set(count 0)
      math(EXPR number "${number} + 1")
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

function(norvex_add_test_executable name kind files)
  norvex_test_batches(${name} "${files}" batches)
  add_executable(${name} ${batches})
  if(kind STREQUAL "frontend")
    target_link_libraries(${name} PRIVATE qzcommon_fe GTest::gtest GTest::gmock norvex_test_main_fe
                                          norvex_test_support)
  else()
    target_link_libraries(${name} PRIVATE norvex_core GTest::gtest GTest::gmock norvex_test_main
                                          norvex_test_support)
  endif()
  norvex_test_code(${name})
  norvex_test_headers(${name} ${kind})
  # Tests find the build and source trees at run time (support/test_install.h): a path
  # compiled in would tie every test object's cache entry to the checkout's directory.
  add_dependencies(${name} norvex)
  # The limit catches a hung test; the sanitizer build runs some five times slower.
  set(timeout 300)
  if(NORVEX_SANITIZE)
    set(timeout 1500)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${timeout} FIXTURES_REQUIRED norvex_test_account)
endfunction()
