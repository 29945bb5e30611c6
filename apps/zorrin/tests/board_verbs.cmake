# The board script verbs print their lines, with the reporter's, sound and haptic traces; the
# board check plays every shipped board against the block-grid analysis.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${ZORRIN} --headless --script ${SCRIPTS}/board.script --trace-bi --trace-audio --trace-haptics --seed 1
          --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin --script board.script: exit ${rc}\n${out}\n${err}")
endif()
set(expected
  "tap: cell=(0,0,0) result=flyout"
  "bi: tap_out scene=normal out_num=1 coordinate=0_0_0"
  "audio: play se_cc_cube_click_success"
  "haptic: Heavy"
  "tap: cell=(1,0,0) result=shake chain=3"
  "bi: tap_blocked scene=coin distance=0 chain_num=3 coordinate=1_0_0"
  "audio: play se_cc_cube_click_block1"
  "tap: cell=(2,2,2) result=hidden"
  "tap: cell=(0,0,0) result=none"
  "hint: highlighted="
  "rocket: targets=3"
  "bi: tap_out scene=item out_num=3"
  "board: level=7 tiles=27 cleared=4 complete=false"
)
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "board.script output lacks \"${line}\":\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "\nbi: tap_out scene=item" items "\n${out}")
list(LENGTH items count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the rocket reported tap_out ${count} times, not once:\n${out}")
endif()

execute_process(
  COMMAND ${ZORRIN} --headless --board-check all --seed 1 --data-dir ${WORK_DIR}/check
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCH "board-check: boards=230 taps=[0-9]+ flyouts=[0-9]+ shakes=[0-9]+ slides=[0-9]+ mismatches=0 cleared=230" summary "${out}")
if(NOT rc EQUAL 0 OR summary STREQUAL "")
  message(FATAL_ERROR "zorrin --board-check all: exit ${rc}\n${out}\n${err}")
endif()
