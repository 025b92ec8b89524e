# Tables of the Unicode character services (categories and properties, case maps, normalisation
# and SASLprep; layout in src/include/common/unicode_tables.h), written at build time by
# src/tools/gen_unicode_tables.py from the Unicode Character Database into four sources under
# generated/common/, compiled into the server and into the client build of the common routines.
set(_unicode_tables_inputs ${NORVEX_UNICODE_DIR}/UnicodeData.txt
                           ${NORVEX_UNICODE_DIR}/DerivedCoreProperties.txt
                           ${NORVEX_UNICODE_DIR}/PropList.txt
                           ${NORVEX_UNICODE_DIR}/SpecialCasing.txt
                           ${NORVEX_UNICODE_DIR}/CaseFolding.txt
                           ${NORVEX_UNICODE_DIR}/DerivedNormalizationProps.txt)
foreach(_input IN LISTS _unicode_tables_inputs)
  if(NOT EXISTS ${_input})
    message(FATAL_ERROR "${_input} is missing: install the package unicode-data "
                        "(scripts/install-deps) or set NORVEX_UNICODE_DIR")
  endif()
endforeach()
set(_unicode_tables_script ${CMAKE_SOURCE_DIR}/src/tools/gen_unicode_tables.py)
set(_unicode_tables_dir ${NORVEX_GENERATED_DIR}/common)
set(_unicode_tables_outputs ${_unicode_tables_dir}/unicode_category_table.cpp
                            ${_unicode_tables_dir}/unicode_case_table.cpp
                            ${_unicode_tables_dir}/unicode_norm_table.cpp
                            ${_unicode_tables_dir}/saslprep_table.cpp)
add_custom_command(
  OUTPUT ${_unicode_tables_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_unicode_tables_dir}
  COMMAND ${Python3_EXECUTABLE} ${_unicode_tables_script} ${_unicode_tables_dir}
          ${_unicode_tables_inputs}
  DEPENDS ${_unicode_tables_script} ${CMAKE_SOURCE_DIR}/src/tools/perfect_hash.py
          ${_unicode_tables_inputs}
  COMMENT "Generating Unicode character tables"
  VERBATIM)
norvex_generated_target(norvex_unicode_tables ${_unicode_tables_outputs})
set_property(GLOBAL APPEND PROPERTY NORVEX_COMMON_GENERATED ${_unicode_tables_outputs})

if(NORVEX_TESTS)
  # The generator refuses malformed data with its file and line.
  add_test(NAME gen_unicode_tables
           COMMAND ${Python3_EXECUTABLE}
                   ${CMAKE_SOURCE_DIR}/src/test/unit/common/gen_unicode_tables_test.py
                   ${_unicode_tables_script} ${NORVEX_UNICODE_DIR})

  # The conformance cases of the normalisation forms, unpacked for the unit tests.
  set(_normalization_test_input ${NORVEX_UNICODE_DIR}/NormalizationTest.txt.bz2)
  if(NOT EXISTS ${_normalization_test_input})
    message(FATAL_ERROR "${_normalization_test_input} is missing: install the package "
                        "unicode-data (scripts/install-deps) or set NORVEX_UNICODE_DIR")
  endif()
  set(_normalization_test_output ${NORVEX_GENERATED_DIR}/test/NormalizationTest.txt)
  add_custom_command(
    OUTPUT ${_normalization_test_output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVEX_GENERATED_DIR}/test
    COMMAND ${Python3_EXECUTABLE} -c
            "import bz2, sys; open(sys.argv[2], 'wb').write(bz2.open(sys.argv[1]).read())"
            ${_normalization_test_input} ${_normalization_test_output}
    DEPENDS ${_normalization_test_input}
    COMMENT "Unpacking the normalisation conformance cases"
    VERBATIM)
  add_custom_target(norvex_normalization_test_data ALL DEPENDS ${_normalization_test_output})
endif()
