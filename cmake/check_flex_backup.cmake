# Fails the build unless flex's backing-up report (flex -b) says the scanner never backs up.
#   cmake -DREPORT=<lex.backup> [-DSCANNER=<name>] -P check_flex_backup.cmake
file(READ ${REPORT} _report)
string(STRIP "${_report}" _report)
if(NOT DEFINED SCANNER)
  set(SCANNER "the SQL scanner")
endif()
if(NOT _report STREQUAL "No backing up.")
  message(FATAL_ERROR "${SCANNER} backs up; flex reports:\n${_report}")
endif()
