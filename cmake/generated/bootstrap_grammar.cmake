# The bootstrap command language: bison turns src/backend/bootstrap/bootparse.y into
# bootstrap/bootparse.cpp and bootstrap/bootparse.hpp; flex turns bootscanner.l into
# bootstrap/bootscanner.cpp. Both are compiled as C++ into the server. The build fails when
# the grammar has a shift/reduce or reduce/reduce conflict.
find_program(BISON_EXECUTABLE bison REQUIRED)
find_program(FLEX_EXECUTABLE flex REQUIRED)

set(_boot_dir ${NORVEX_GENERATED_DIR}/bootstrap)
file(MAKE_DIRECTORY ${_boot_dir})

add_custom_command(
  OUTPUT ${_boot_dir}/bootparse.cpp ${_boot_dir}/bootparse.hpp
  COMMAND ${BISON_EXECUTABLE} -Werror=conflicts-sr -Werror=conflicts-rr
          --defines=${_boot_dir}/bootparse.hpp -o ${_boot_dir}/bootparse.cpp
          ${CMAKE_SOURCE_DIR}/src/backend/bootstrap/bootparse.y
  DEPENDS ${CMAKE_SOURCE_DIR}/src/backend/bootstrap/bootparse.y
  COMMENT "Generating the bootstrap grammar"
  VERBATIM)
add_custom_command(
  OUTPUT ${_boot_dir}/bootscanner.cpp
  COMMAND ${FLEX_EXECUTABLE} -o ${_boot_dir}/bootscanner.cpp
          ${CMAKE_SOURCE_DIR}/src/backend/bootstrap/bootscanner.l
  DEPENDS ${CMAKE_SOURCE_DIR}/src/backend/bootstrap/bootscanner.l
  COMMENT "Generating the bootstrap scanner"
  VERBATIM)

norvex_generated_target(norvex_gen_bootstrap_grammar
  ${_boot_dir}/bootparse.cpp ${_boot_dir}/bootparse.hpp ${_boot_dir}/bootscanner.cpp)
set_property(GLOBAL APPEND PROPERTY NORVEX_SERVER_GENERATED
  ${_boot_dir}/bootparse.cpp ${_boot_dir}/bootscanner.cpp)
