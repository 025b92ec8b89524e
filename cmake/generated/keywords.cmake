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
    DEPENDS ${CMAKE_SOURCE_DIR}/src/tools/gen_keywordlist.py ${list_file}
    COMMENT "Generating keyword list ${varname}"
    VERBATIM)
  # The rule belongs to a target of the calling directory; the shared target of generated
  # headers depends on it once that target exists.
  set(target norvex_keywords_${varname})
  add_custom_target(${target} DEPENDS ${output})
  set_property(GLOBAL APPEND PROPERTY NORVEX_GENERATED_HEADERS ${output})
  # A deferred call reads its arguments when it runs: expand the target name now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\"
                 CALL add_dependencies norvex_generated_headers ${target})")
endfunction()

# A small list for the unit tests of the lookup and of the generator.
if(NORVEX_TESTS)
  norvex_generate_keyword_list(TestKeywords
    ${CMAKE_SOURCE_DIR}/src/test/unit/common/kwlookup_fixture.txt
    ${NORVEX_GENERATED_DIR}/test/kwlookup_fixture_d.h)
endif()
