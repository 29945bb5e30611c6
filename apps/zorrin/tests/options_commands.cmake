# The debug-options page from scripts: coins stepped and typed, an A/B switch that closes the
# page, the level rows outside a level, a clear that quits and leaves the defaults; production
# packages refuse the page.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(data ${WORK_DIR}/data)
function(expect_in lines want)
  string(FIND "${lines}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing \"${want}\" in: ${lines}")
  endif()
endfunction()
execute_process(COMMAND ${ARCHIVETOOL} --root ${data} object-put UserData
    "{\"UserData\":{\"PassedClassicLevelID\":4,\"CoinNumber\":120}}" --binary RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "archivetool object-put exited with ${rc}")
endif()
file(WRITE ${WORK_DIR}/options.script "1 options-open\n+0.2 options-press AddCoin:+\n+0.2 options-set AddCoin 500\n+0.2 options-press GameDefaultColorChangeABTest\n+0.2 options-open\n+0 options-dump\n+0.2 options-press ClearAllSaveData\n")
execute_process(COMMAND ${ZORRIN} --headless --dt 0.0166667 --app-id com.zorrin.game.test --data-dir ${data}
                        --script ${WORK_DIR}/options.script --trace-console --trace-options
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the options run exited with ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCHALL "options: [^\n]*" lines "${out}")
string(REPLACE ";" "\n" text "${lines}")
string(REGEX MATCH "options: AddCoin add=2000 coins=2120\noptions: AddCoin add=500 coins=2620\noptions: GameDefaultColorChangeABTest group=C closed=1\n.*options: LevelChangeLevel=-1 LevelChangeLeftSteps=-1 LevelGetCurrentCameraZPosition=0[^\n]*\noptions: ClearAllSaveData cleared quit" seq "${text}")
if(NOT seq)
  message(FATAL_ERROR "the options page's lines:\n${text}")
endif()
# Level 4 passed: the ability tag shows.
expect_in("${text}" "GameGetUserAbilityTag=强")
# No token value in any line.
if(out MATCHES "token：成功" OR out MATCHES "token [A-Za-z0-9]{20}")
  message(FATAL_ERROR "a token reached the log: ${out}")
endif()
execute_process(COMMAND ${ZORRIN} --headless --data-dir ${data} --player-data OUTPUT_VARIABLE after RESULT_VARIABLE rc)
expect_in("${after}" "\"PassedClassicLevelID\":0,")
expect_in("${after}" "\"CoinNumber\":0,")

file(WRITE ${WORK_DIR}/prod.script "1 options-open\n+0.2 quit\n")
execute_process(COMMAND ${ZORRIN} --headless --app-id com.zorrin.game --data-dir ${WORK_DIR}/prod --trace-options
                        --script ${WORK_DIR}/prod.script OUTPUT_VARIABLE prod RESULT_VARIABLE rc)
expect_in("${prod}" "options: refused (production package)")
execute_process(COMMAND ${ZORRIN} --headless --app-id com.zorrin.game --data-dir ${WORK_DIR}/prod2 --trace-options
                        --debug-options --frames 20 OUTPUT_VARIABLE prod2 RESULT_VARIABLE rc)
expect_in("${prod2}" "options: refused (production package)")
if(prod2 MATCHES "options: open")
  message(FATAL_ERROR "a production package opened the options page: ${prod2}")
endif()

# In a level: the input tuning rows draw once the switch is on; the level rows read the level.
file(WRITE ${WORK_DIR}/in.script "1 goto classic 7\n+3 options-open\n+0.2 options-set EnableInputDebug 1\n+0.3 screenshot in.png\n+0 options-dump\n+0.1 quit\n")
execute_process(COMMAND ${ZORRIN} --headless --dt 0.0166667 --app-id com.zorrin.game.test --data-dir ${WORK_DIR}/level
                        --script ${WORK_DIR}/in.script --trace-options WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE in_out ERROR_VARIABLE in_err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the level options run exited with ${rc}\n${in_out}\n${in_err}")
endif()
expect_in("${in_out}" "input-debug: rows=5")
expect_in("${in_out}" "screenshot: in.png 1080x1920")
expect_in("${in_out}" "options: LevelChangeLevel=7 LevelChangeLeftSteps=46")
