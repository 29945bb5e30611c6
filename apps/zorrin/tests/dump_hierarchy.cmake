# Runs zorrin headless for two frames with --dump-hierarchy: the output ends with one
# "object: <scene>:/<path> active=<0|1> components=<types>" line per object.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${ZORRIN} --headless --frames 2 --dump-hierarchy --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin exited with ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCH "(object: [^\n]*\n)+$" tail "${out}")
if(tail STREQUAL "")
  message(FATAL_ERROR "the output does not end with object lines:\n${out}")
endif()
string(REGEX MATCHALL "object: [^\n]*" lines "${tail}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^object: [^:]+:/[^ ]+ active=[01] components=Transform(,[A-Za-z0-9_]+)*( hideFlags=[0-9]+)?$")
    message(FATAL_ERROR "malformed line: ${line}")
  endif()
endforeach()
if(NOT tail MATCHES "object: DontDestroyOnLoad:/KinetHandlerContext active=1 components=Transform,KinetHandlerContext")
  message(FATAL_ERROR "the handler object is missing:\n${tail}")
endif()
