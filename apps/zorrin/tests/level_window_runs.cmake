# The level windows in zorrin runs: the free-rocket tutorial shows its overlay once, the store's
# random unlock charges 1000 coins (and 999 opens the shortage window instead), and a story
# level's curtain closes again before the level takes taps.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_support.cmake)
function(run dir script)
  file(WRITE ${dir}.script "${script}")
  execute_process(
    COMMAND ${ZORRIN} --headless --dt 0.0166667 --data-dir ${dir} --trace-bi --trace-ui --script ${dir}.script
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(out "${out}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

user_record(${WORK_DIR}/guide "{\"PassedClassicLevelID\":8}")
set(guide "+3 goto classic 9\n+0 wait-window UIGuide\n+1 press UIGuide/Guide8/ItemButton\n+2 quit\n")
run(${WORK_DIR}/guide "${guide}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tutorial run exited ${rc}:\n${out}")
endif()
expect_lines("${out}" "ui: show UILevelMain" "ui: show UIGuide" "bi: guide_dismiss guide_name=item_use" "ui: close UIGuide")
run(${WORK_DIR}/guide "${guide}")
string(FIND "${out}" "ui: show UIGuide" again)
if(rc EQUAL 0 OR NOT again EQUAL -1)
  message(FATAL_ERROR "the finished tutorial showed its overlay again:\n${out}")
endif()

user_record(${WORK_DIR}/store "{\"PassedClassicLevelID\":6,\"CoinNumber\":1000}")
set(store "+3 goto classic 7\n+4 press UILevelMain/SkinPanel\n+1 press UISkinStore/TileSkinRandomButton\n+2 quit\n")
run(${WORK_DIR}/store "${store}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the store run exited ${rc}:\n${out}")
endif()
expect_lines("${out}" "bi: shop_pv scene=gaming" "bi: shop_click scene=random page=cube"
             "bi: coin_decrease scene=cube_skin num=-1000" "ui: open UISkinUnlocked" "bi: skin_unlock type=cube item=")
# The start-up gave the free skin 18 (the newest level is above 5): the bought one is the third.
if(NOT out MATCHES "bi: skin_unlock type=cube item=[A-Za-z_0-9]+ num=3")
  message(FATAL_ERROR "the bought skin is not the third owned:\n${out}")
endif()
execute_process(COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/store --player-data OUTPUT_VARIABLE data)
expect_lines("${data}" "\"CoinNumber\":0,")

user_record(${WORK_DIR}/short "{\"PassedClassicLevelID\":6,\"CoinNumber\":999}")
run(${WORK_DIR}/short "${store}")
expect_lines("${out}" "ui: open UICoinNotEnough" "bi: coin_lack_pv")
string(FIND "${out}" "coin_decrease" charged)
if(NOT charged EQUAL -1)
  message(FATAL_ERROR "999 coins bought a skin:\n${out}")
endif()

file(MAKE_DIRECTORY ${WORK_DIR}/story)
run(${WORK_DIR}/story "+3 goto story 101\n+5 quit\n")
string(FIND "${out}" "ui: open UIEntryEffect" opened)
string(FIND "${out}" "ui: close UIEntryEffect" closed)
string(FIND "${out}" "level 101: playing" playing)
if(opened EQUAL -1 OR closed LESS opened OR playing LESS closed)
  message(FATAL_ERROR "the curtain did not open and close before the level played:\n${out}")
endif()
