# Keyword lists with generated perfect hash functions (src/tools/gen_keywordlist.py).
#
#   norvex_generate_keyword_list(<varname> <list file> <output header>)
#
# writes <output header> (under ${NORVEX_GENERATED_DIR}) from the keyword list file; the
# header defines `const KeywordList <varname>` and must be included by exactly one source
# file. The header is written before the server library and the client library of common
# routines are compiled. Fragments that call the function include this file first (it is
# guarded), since fragments are read in name order.
include_guard(GLOBAL)

function(norvex_generate_keyword_list varname list_file output)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/tools/gen_keywordlist.py
            --varname ${varname} --output ${output} ${list_file}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/tools/gen_keywordlist.py
            ${CMAKE_SOURCE_DIR}/src/tools/perfect_hash.py ${list_file}
    COMMENT "Generating keyword list ${varname}"
    VERBATIM)
  norvex_generated_target(norvex_keywords_${varname} ${output})
endfunction()

# A small list for the unit tests of the lookup and of the generator.
if(NORVEX_TESTS)
  norvex_generate_keyword_list(TestKeywords
    ${CMAKE_SOURCE_DIR}/src/test/unit/common/kwlookup_fixture.txt
    ${NORVEX_GENERATED_DIR}/test/kwlookup_fixture_d.h)
endif()
