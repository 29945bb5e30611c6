# The debug console from the command line and scripts: the log window of "-virtualLog 1" in a
# debug package and nothing in a production one, the log filters through the console's widgets,
# the tabbed console and an alert dialog.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
function(run_zorrin out_var expect_rc)
  execute_process(COMMAND ${ZORRIN} --headless --dt 0.0166667 --trace-console ${ARGN}
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL ${expect_rc})
    message(FATAL_ERROR "zorrin ${ARGN} exited with ${rc}, not ${expect_rc}\n${out}\n${err}")
  endif()
  string(REGEX MATCHALL "(console|command|screenshot): [^\n]*" lines "${out}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()
function(expect_in lines want)
  string(FIND "${lines}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing \"${want}\" in: ${lines}")
  endif()
endfunction()

set(debug --app-id com.zorrin.game.test)
run_zorrin(open 0 ${debug} --data-dir ${WORK_DIR}/open --frames 30 --cmd "-virtualLog 1")
expect_in("${open}" "command: handled=1 environment=Debug;console: open window=系统日志 panel=Log;console: panel=Log rows=0 level=Verbose filter=\"\" regex=0 virtual=1 debug=1")

run_zorrin(prod 0 --app-id com.zorrin.game --data-dir ${WORK_DIR}/prod --frames 30 --cmd "-virtualLog 1")
expect_in("${prod}" "command: handled=0 environment=Production")
if(prod MATCHES "console:")
  message(FATAL_ERROR "a production package opened a console: ${prod}")
endif()
run_zorrin(prodrun 0 --app-id com.zorrin.game --data-dir ${WORK_DIR}/prodrun --frames 10 --debug-console)
expect_in("${prodrun}" "console: refused Run (production package)")
run_zorrin(debugrun 0 ${debug} --data-dir ${WORK_DIR}/debugrun --frames 10 --debug-console)
expect_in("${debugrun}" "console: run")

run_zorrin(log 0 ${debug} --data-dir ${WORK_DIR}/log --script ${SCRIPTS}/console_log.script)
list(FILTER log INCLUDE REGEX "rows=[0-9]+ level|select|copy|screenshot")
list(FILTER log EXCLUDE REGEX "rows=0 ")
string(REPLACE ";" "\n" log_text "${log}")
string(REGEX MATCH "rows=4 level=Verbose filter=\"\" regex=0 virtual=1 debug=1\n[^\n]*rows=3 level=Verbose filter=\"error\"[^\n]*\n[^\n]*rows=2 level=Error filter=\"error\" regex=0 virtual=1 debug=1\n[^\n]*rows=1 level=Error filter=\"error\" regex=0 virtual=1 debug=0\nconsole: select row=0 level=Error\nconsole: copy bytes=14 text=\"parse error 9\\\\n\"\nscreenshot: log.png 1080x1920" seq "${log_text}")
if(NOT seq)
  message(FATAL_ERROR "the log console's lines:\n${log_text}")
endif()

file(WRITE ${WORK_DIR}/tabs.script "0.5 console-run\n+0.1 gui-tap JXB/Shrink\n+0.5 console-dump\n+0 alert Warning \"x\"\n+0.5 gui-tap AlertDialog/Button:确定\n+0.1 quit\n")
run_zorrin(tabs 0 ${debug} --data-dir ${WORK_DIR}/tabs --script ${WORK_DIR}/tabs.script)
expect_in("${tabs}" "console: tabs=系统日志,开发环境 selected=系统日志")
expect_in("${tabs}" "console: dialog open title=\"警告！！！\" buttons=确定")

# A tap on an element that is not there fails the run.
file(WRITE ${WORK_DIR}/missing.script "0.5 console-run\n+0.1 gui-tap JXB/NoSuchThing\n+0.1 quit\n")
run_zorrin(missing 1 ${debug} --data-dir ${WORK_DIR}/missing --script ${WORK_DIR}/missing.script)
