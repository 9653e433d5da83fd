# Runs the program once and checks what it did:
#   PROGRAM, ARGS (a ;-list)    the command
#   EXIT                        the expected exit status
#   STDOUT                      a ;-list of regular expressions stdout must match, each
#   STDERR_LINES                the exact number of lines on stderr, when given
#   STDERR                      a regular expression stderr must match, when given
#   REPORT, REPORT_EXPECTED     a file removed before the run and compared after it with the
#                               expected text, in which @DATE@ stands for the time of the
#                               header and @SECONDS@ for the whole seconds of the run
if(DEFINED REPORT)
  file(REMOVE "${REPORT}")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(failed "")
if(NOT status STREQUAL "${EXIT}")
  string(APPEND failed "exit status ${status}, expected ${EXIT}\n")
endif()
foreach(expression IN LISTS STDOUT)
  if(NOT out MATCHES "${expression}")
    string(APPEND failed "stdout does not match '${expression}'\n")
  endif()
endforeach()
if(DEFINED STDERR_LINES)
  string(REGEX MATCHALL "\n" line_ends "${err}")
  list(LENGTH line_ends lines)
  if(NOT lines EQUAL STDERR_LINES OR (lines GREATER 0 AND NOT err MATCHES "\n$"))
    string(APPEND failed "stderr has ${lines} lines, expected ${STDERR_LINES}\n")
  endif()
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  string(APPEND failed "stderr does not match '${STDERR}'\n")
endif()
if(DEFINED REPORT_EXPECTED)
  file(READ "${REPORT_EXPECTED}" expected)
  if(EXISTS "${REPORT}")
    file(READ "${REPORT}" actual)
  else()
    set(actual "(no file)")
  endif()
  # The header's time and the elapsed seconds change from run to run; nothing else may.
  string(REGEX REPLACE "\n\\*\\*\\* [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+\n"
         "\n*** @DATE@\n" actual "${actual}")
  string(REGEX REPLACE "Elapsed time \\(sec\\.\\) : [0-9]+\n" "Elapsed time (sec.) : @SECONDS@\n"
         actual "${actual}")
  if(NOT actual STREQUAL expected)
    string(APPEND failed "report differs from ${REPORT_EXPECTED}:\n${actual}\n")
  endif()
endif()

if(failed)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}\n${failed}--- stdout\n${out}--- stderr\n${err}")
endif()
