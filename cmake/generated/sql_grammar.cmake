# The SQL keyword list, scanner and grammar.
#
# src/include/parser/kwlist.txt is the one list of keywords. From it come:
#   common/kwlist_d.h             the keyword texts and their perfect hash (gen_keywordlist.py)
#   common/kwlist_categories_d.h  the category and bare-label tables (gen_sql_keywords.py)
#   parser/kwlist_tokens_d.h      the grammar token of each keyword, for the scanner's table
#   parser/gram.y                 the grammar of src/backend/parser/gram.y with the keyword
#                                 token declarations and the keyword-category rules put in
# bison turns parser/gram.y into parser/gram.cpp and parser/gram.hpp; flex turns
# src/backend/parser/scan.l into parser/scan.cpp. Both are compiled as C++ into the server.
#
# The build fails when the grammar has a shift/reduce or reduce/reduce conflict, and when the
# scanner's automaton would ever back up (flex's report must say "No backing up.").
include(${CMAKE_CURRENT_LIST_DIR}/keywords.cmake)

find_program(BISON_EXECUTABLE bison REQUIRED)
find_program(FLEX_EXECUTABLE flex REQUIRED)

set(_kw_list ${CMAKE_SOURCE_DIR}/src/include/parser/kwlist.txt)
set(_kw_script ${CMAKE_SOURCE_DIR}/src/tools/gen_sql_keywords.py)
set(_parser_dir ${NORVEX_GENERATED_DIR}/parser)
file(MAKE_DIRECTORY ${_parser_dir} ${NORVEX_GENERATED_DIR}/common)

norvex_generate_keyword_list(ScanKeywords ${_kw_list} ${NORVEX_GENERATED_DIR}/common/kwlist_d.h)

add_custom_command(
  OUTPUT ${NORVEX_GENERATED_DIR}/common/kwlist_categories_d.h
  COMMAND ${Python3_EXECUTABLE} ${_kw_script} ${_kw_list}
          --categories ${NORVEX_GENERATED_DIR}/common/kwlist_categories_d.h
  DEPENDS ${_kw_script} ${_kw_list}
  COMMENT "Generating the SQL keyword categories"
  VERBATIM)
add_custom_command(
  OUTPUT ${_parser_dir}/kwlist_tokens_d.h
  COMMAND ${Python3_EXECUTABLE} ${_kw_script} ${_kw_list} --tokens ${_parser_dir}/kwlist_tokens_d.h
  DEPENDS ${_kw_script} ${_kw_list}
  COMMENT "Generating the SQL keyword tokens"
  VERBATIM)
add_custom_command(
  OUTPUT ${_parser_dir}/gram.y
  COMMAND ${Python3_EXECUTABLE} ${_kw_script} ${_kw_list}
          --grammar ${CMAKE_SOURCE_DIR}/src/backend/parser/gram.y ${_parser_dir}/gram.y
  DEPENDS ${_kw_script} ${_kw_list} ${CMAKE_SOURCE_DIR}/src/backend/parser/gram.y
  COMMENT "Putting the keywords into the SQL grammar"
  VERBATIM)
add_custom_command(
  OUTPUT ${_parser_dir}/gram.cpp ${_parser_dir}/gram.hpp
  COMMAND ${BISON_EXECUTABLE} -Werror=conflicts-sr -Werror=conflicts-rr
          --defines=${_parser_dir}/gram.hpp -o ${_parser_dir}/gram.cpp ${_parser_dir}/gram.y
  DEPENDS ${_parser_dir}/gram.y
  COMMENT "Generating the SQL grammar"
  VERBATIM)
add_custom_command(
  OUTPUT ${_parser_dir}/scan.cpp
  COMMAND ${FLEX_EXECUTABLE} -b -CF -o ${_parser_dir}/scan.cpp
          ${CMAKE_SOURCE_DIR}/src/backend/parser/scan.l
  COMMAND ${CMAKE_COMMAND} -DREPORT=${_parser_dir}/lex.backup
          -P ${CMAKE_SOURCE_DIR}/cmake/check_flex_backup.cmake
  WORKING_DIRECTORY ${_parser_dir}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/backend/parser/scan.l
          ${CMAKE_SOURCE_DIR}/cmake/check_flex_backup.cmake
  COMMENT "Generating the SQL scanner"
  VERBATIM)

norvex_generated_target(norvex_gen_sql_grammar
  ${NORVEX_GENERATED_DIR}/common/kwlist_categories_d.h ${_parser_dir}/kwlist_tokens_d.h
  ${_parser_dir}/gram.cpp ${_parser_dir}/gram.hpp ${_parser_dir}/scan.cpp)
set_property(GLOBAL APPEND PROPERTY NORVEX_SERVER_GENERATED
  ${_parser_dir}/gram.cpp ${_parser_dir}/scan.cpp)

# The generator's own checks: malformed keyword lists and grammar templates are refused.
if(NORVEX_TESTS)
  add_test(NAME sql_keyword_generator
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/test/unit/parser/gen_sql_keywords_test.py
                   ${CMAKE_SOURCE_DIR})
endif()
