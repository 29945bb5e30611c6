# Runs zorrin headless on a fixed script with --trace-input and checks the touch lines;
# then a script with a bad line (exit 2 before boot) and a window run without a display (exit 3).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${ZORRIN} --headless --dt 0.0166667 --frames 120 --script ${SCRIPTS}/input.script
          --trace-input --trace-audio-sources --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin exited with ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCHALL "touch: [^\n]*" lines "${out}")
string(JOIN "\n" lines ${lines})
set(expected [=[touch: frame=61 finger=0 phase=Began x=540.0 y=960.0
touch: frame=62 finger=0 phase=Ended x=540.0 y=960.0
touch: frame=69 finger=0 phase=Began x=100.0 y=200.0
touch: frame=70 finger=0 phase=Moved x=130.0 y=230.0
touch: frame=71 finger=0 phase=Moved x=160.0 y=260.0
touch: frame=72 finger=0 phase=Ended x=160.0 y=260.0
touch: frame=73 finger=0 phase=Began x=440.0 y=960.0
touch: frame=73 finger=1 phase=Began x=640.0 y=960.0
touch: frame=74 finger=0 phase=Stationary x=440.0 y=960.0
touch: frame=74 finger=1 phase=Moved x=700.0 y=960.0
touch: frame=75 finger=0 phase=Ended x=440.0 y=960.0
touch: frame=75 finger=1 phase=Ended x=700.0 y=960.0]=])
if(NOT "${lines}" STREQUAL "${expected}")
  message(FATAL_ERROR "touch lines were:\n${lines}\nexpected:\n${expected}\nfull output:\n${out}\n${err}")
endif()

# Headless without --dt steps the same virtual clock at 60 frames a second.
execute_process(
  COMMAND ${ZORRIN} --headless --frames 120 --script ${SCRIPTS}/input.script --trace-input
          --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCHALL "touch: [^\n]*" default_lines "${out}")
string(JOIN "\n" default_lines ${default_lines})
if(NOT rc EQUAL 0 OR NOT "${default_lines}" STREQUAL "${expected}")
  message(FATAL_ERROR "headless default step: exit ${rc}, touch lines were:\n${default_lines}\n${err}")
endif()

execute_process(
  COMMAND ${ZORRIN} --headless --frames 10 --script ${SCRIPTS}/bad.script --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "script: [^\n]*bad.script:7: unknown command \"tapp\"\n" OR out MATCHES "hook:|Game-Services")
  message(FATAL_ERROR "bad script: exit ${rc}\n${out}\n${err}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
          ${ZORRIN} --frames 3 --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 3 OR NOT err MATCHES "no display")
  message(FATAL_ERROR "no display: exit ${rc}\n${out}\n${err}")
endif()
