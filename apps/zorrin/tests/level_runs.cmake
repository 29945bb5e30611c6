# Level runs of zorrin: the autoplay wins the first levels with the fly-out's success sound and
# haptic pulse, a blocked strategy fails level 5 at its limit (and again after a revive), and a
# level played by script verbs resumes from its snapshot.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_support.cmake)

execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/first --autoplay classic:1 --seed 1 --trace-audio --trace-haptics
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin --autoplay classic:1: exit ${rc}\n${out}\n${err}")
endif()
expect_lines("${out}" "haptic: Heavy" "level 1: win moves=1 limit=none" "autoplay: levels=1 wins=1 fails=0 stuck=0")
if(NOT out MATCHES "audio: play se_cc_cube_click_success[1-4]?\n")
  message(FATAL_ERROR "the fly-out played none of the four success sounds:\n${out}")
endif()

execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/run --autoplay ${LEVELS} --seed 1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin --autoplay ${LEVELS}: exit ${rc}\n${out}\n${err}")
endif()
expect_lines("${out}" "autoplay: levels=${LEVELS} wins=${LEVELS} fails=0 stuck=0")

execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/blocked --autoplay classic:5 --strategy blocked --seed 1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "a lost autoplay exited 0:\n${out}")
endif()
expect_lines("${out}" "level 5: fail moves=40 limit=40" "autoplay: levels=1 wins=0 fails=1 stuck=0")
execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/revive --autoplay classic:5 --strategy blocked --revive --seed 1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
expect_lines("${out}" "level 5: fail moves=50 limit=50 revives=1")

# Resume: after six autoplayed levels, three taps on level 7 are saved and resumed.
execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/resume --autoplay 6 --seed 1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin --autoplay 6: exit ${rc}\n${out}\n${err}")
endif()
execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/resume --trace-bi --script ${SCRIPTS}/level7.script
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin --script level7.script: exit ${rc}\n${out}\n${err}")
endif()
expect_lines("${out}" "tap: cell=(0,0,0) result=flyout moves=1 left=45 combo=0"
             "level 7: playing moves=3 limit=46 tiles=24")
execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/resume --player-data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
expect_lines("${out}" "\"LevelID\":7" "\"TotalSteps\":3")
execute_process(
  COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/resume --trace-bi --script ${SCRIPTS}/level7_again.script
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
expect_lines("${out}" "resume: level=7 tiles=24 moves=3 left=43" "bi: game_continue scene=saved_play")
