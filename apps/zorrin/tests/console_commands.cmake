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
# --debug-console runs the console once the first scene is up; F12 closes it and runs it again.
file(WRITE ${WORK_DIR}/f12.script "0.5 key F12\n+0.2 key F12\n+0.2 quit\n")
run_zorrin(debugrun 0 ${debug} --data-dir ${WORK_DIR}/debugrun --debug-console --script ${WORK_DIR}/f12.script)
list(FILTER debugrun INCLUDE REGEX "^console: (run|close)")
if(NOT debugrun STREQUAL "console: run;console: close;console: run")
  message(FATAL_ERROR "--debug-console and F12: ${debugrun}")
endif()

run_zorrin(log 0 ${debug} --data-dir ${WORK_DIR}/log --script ${SCRIPTS}/console_log.script)
list(FILTER log INCLUDE REGEX "rows=[0-9]+ level|select|copy|screenshot")
list(FILTER log EXCLUDE REGEX "rows=0 ")
string(REPLACE ";" "\n" log_text "${log}")
string(REGEX MATCH "rows=4 level=Verbose filter=\"\" regex=0 virtual=1 debug=1\n[^\n]*rows=3 level=Verbose filter=\"error\"[^\n]*\n[^\n]*rows=2 level=Error filter=\"error\" regex=0 virtual=1 debug=1\n[^\n]*rows=1 level=Error filter=\"error\" regex=0 virtual=1 debug=0\nconsole: select row=0 level=Error\nconsole: copy bytes=14 text=\"parse error 9\\\\n\"\nscreenshot: log.png 1080x1920" seq "${log_text}")
if(NOT seq)
  message(FATAL_ERROR "the log console's lines:\n${log_text}")
endif()

# The Error row is drawn red.
function(expect_colour file x0 y0 x1 y1 r g b what)
  execute_process(COMMAND ${NEAR} ${WORK_DIR}/${file} ${x0} ${y0} ${x1} ${y1} ${r} ${g} ${b} 40 OUTPUT_VARIABLE near RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT near MATCHES "near=1")
    message(FATAL_ERROR "${what}: no pixel near ${r} ${g} ${b} in ${file} (${x0},${y0})-(${x1},${y1}): ${near}")
  endif()
endfunction()
expect_colour(log.png 40 560 1040 720 255 0 0 "the Error row")

file(WRITE ${WORK_DIR}/tabs.script "0.5 console-run\n+0.1 gui-tap JXB/Shrink\n+0.5 console-dump\n+0 alert Warning \"x\"\n+0.6 screenshot alert.png\n+0.1 gui-tap AlertDialog/Button:确定\n+0.1 quit\n")
run_zorrin(tabs 0 ${debug} --data-dir ${WORK_DIR}/tabs --script ${WORK_DIR}/tabs.script)
expect_in("${tabs}" "console: tabs=分组实验,系统日志,开发环境,公共库配置,存档 selected=分组实验")
# The experiment tab lists the opened experiments with their groups.
string(REGEX MATCH "console: experiment name=[^ ]+ id=[0-9]+ group=[A-Za-z]+ count=[0-9]+ source=[A-Za-z]+ mode=(Local|Remote)" exp "${tabs}")
if(NOT exp)
  message(FATAL_ERROR "no experiment row: ${tabs}")
endif()
expect_in("${tabs}" "console: dialog open title=\"警告！！！\" buttons=确定")
# The Warning title is drawn yellow.
expect_colour(alert.png 0 0 700 1919 255 235 4 "the Warning title")

# The archive tab, read-only: a copied preference file shows its own records, not those of the
# file its name would map to once more; browsing changes no file.
set(arch ${WORK_DIR}/archive)
execute_process(COMMAND ${ARCHIVETOOL} --root ${arch} prefs-set p a long 1 RESULT_VARIABLE rc1)
file(COPY_FILE ${arch}/Preferences/p.prefs ${arch}/Preferences/x.v2.prefs)
execute_process(COMMAND ${ARCHIVETOOL} --root ${arch} object-put profile "{\"n\":1}" RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "archivetool failed: ${rc1} ${rc2}")
endif()
file(TIMESTAMP ${arch}/Preferences/x.v2.prefs before_time "%s")
file(SHA256 ${arch}/Preferences/x.v2.prefs before_hash)
file(SIZE ${arch}/ObjectFiles/profile.json profile_size)
file(WRITE ${WORK_DIR}/archive.script "0.5 console-run\n+0.1 gui-tap JXB/Shrink\n+0.2 gui-tap JXB/Tab:存档\n+0.1 gui-select JXB/PreferencePicker x.v2\n+0.1 gui-tap JXB/Tab:对象存储\n+0.1 gui-select JXB/ObjectPicker profile\n+0.1 quit\n")
run_zorrin(archive 0 ${debug} --data-dir ${arch} --script ${WORK_DIR}/archive.script)
expect_in("${archive}" "console: panel=Archive sub=偏好存储 file=p.prefs rows=1 first=\"a = 1\"")
expect_in("${archive}" "console: panel=Archive sub=偏好存储 file=x.v2.prefs rows=1 first=\"a = 1\"")
expect_in("${archive}" "console: panel=Archive sub=对象存储 file=profile.json bytes=${profile_size}")
file(TIMESTAMP ${arch}/Preferences/x.v2.prefs after_time "%s")
file(SHA256 ${arch}/Preferences/x.v2.prefs after_hash)
if(NOT before_hash STREQUAL after_hash OR NOT before_time STREQUAL after_time)
  message(FATAL_ERROR "browsing changed x.v2.prefs")
endif()

# A tap on an element that is not there fails the run.
file(WRITE ${WORK_DIR}/missing.script "0.5 console-run\n+0.1 gui-tap JXB/NoSuchThing\n+0.1 quit\n")
run_zorrin(missing 1 ${debug} --data-dir ${WORK_DIR}/missing --script ${WORK_DIR}/missing.script)

# The legacy immediate-mode console: expand on the log page, a line arrives, the environment tab,
# then taps on and off the window (the environment page lets touches through).
file(WRITE ${WORK_DIR}/legacy.script "0.5 console-run-legacy\n+1 imgui-tap 666 \"#0\"\n+0.2 vlog e Net \"parse error 9\"\n+0.2 imgui-tap 666 \"开发环境\"\n+0.1 screenshot legacy.png\n+0 tap 540 960\n+0.1 tap 540 100\n+0.1 quit\n")
run_zorrin(legacy 0 ${debug} --data-dir ${WORK_DIR}/legacy --script ${WORK_DIR}/legacy.script)
string(REPLACE ";" "\n" legacy_text "${legacy}")
string(REGEX MATCH "console: legacy expand panel=ConsolePanelLegacy size=480x625\n.*console: panel=LogLegacy rows=1 mask=63 filter=\"\" regex=0\n.*console: legacy select panel=LegacyEnvironmentPanel size=480x385 at=0,287.5\n.*console: legacy raycast x=540 y=960 hit=1\n.*console: legacy raycast x=540 y=100 hit=0" seq "${legacy_text}")
if(NOT seq)
  message(FATAL_ERROR "the legacy console's lines:\n${legacy_text}")
endif()
# The screenshot is written at the end of the frame whose input step made the first tap.
expect_in("${legacy}" "screenshot: legacy.png 1080x1920")
# The selected menu button is green.
expect_colour(legacy.png 40 560 1040 720 0 255 0 "the selected legacy tab")
# A widget the window did not draw fails the run.
file(WRITE ${WORK_DIR}/legacy_bad.script "0.5 console-run-legacy\n+0.5 imgui-tap 666 \"没有\"\n+0.1 quit\n")
run_zorrin(legacy_bad 1 ${debug} --data-dir ${WORK_DIR}/legacy_bad --script ${WORK_DIR}/legacy_bad.script)
run_zorrin(legacy_start 0 ${debug} --data-dir ${WORK_DIR}/legacy_start --frames 30 --debug-console=legacy)
expect_in("${legacy_start}" "console: legacy open window=666")
run_zorrin(legacy_prod 0 --app-id com.zorrin.game --data-dir ${WORK_DIR}/legacy_prod --frames 30 --debug-console=legacy)
expect_in("${legacy_prod}" "console: refused RunLegacy (production package)")
