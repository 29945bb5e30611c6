# The analytics package's start-up user properties from the user profile, across two
# starts three days apart, and a Firebase gate that fails: nothing but its ready line.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_zorrin data)
  execute_process(COMMAND ${ZORRIN} --headless --data-dir ${data} --dt 0.02 --frames 60 ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zorrin ${ARGN} exited with ${rc}\n${out}\n${err}")
  endif()
endfunction()

# The firebase user-property lines of the journal's last run, as "key=value;...".
function(last_properties data out_var)
  file(STRINGS ${data}/Analytics/events.jsonl lines)
  set(props)
  foreach(line IN LISTS lines)
    if(line MATCHES "^{\"journal\":\"open\"")
      set(props)
    elseif(line MATCHES "\"sdk\":\"firebase\",\"user_property\":\"([^\"]*)\",\"value\":\"([^\"]*)\"")
      list(APPEND props "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out_var} "${props}" PARENT_SCOPE)
endfunction()

# The start-up loads the player data first, which reports its own properties; the
# experiment package's "game_model" comes last (no remote values: the shipped experiment 11
# has no group, "11n").
set(player "(coins_hold=[0-9]+;coins_cost=[0-9]+;current_skin_cube=[0-9]+;current_skin_bg=[0-9]+;ability=[^;]*;)?")
# Then the start-up's app-open reports, each after the game's five properties.
set(opens "(;coins_hold=[0-9]+;coins_cost=[0-9]+;current_skin_cube=[0-9]+;current_skin_bg=[0-9]+;ability=[^;]*)*")
run_zorrin(${WORK_DIR}/d --utc-start 2026-01-01T08:00:00Z)
last_properties(${WORK_DIR}/d props)
if(NOT props MATCHES "^${player}activedays=1;lib_first_open_timestamp=([0-9]+);installDays=0;game_model=11n${opens}$")
  message(FATAL_ERROR "first start: ${props}")
endif()
if(CMAKE_MATCH_2 LESS 1767254400000 OR CMAKE_MATCH_2 GREATER 1767254401000)
  message(FATAL_ERROR "first open time ${CMAKE_MATCH_2} is not within the first second")
endif()
set(first_open ${CMAKE_MATCH_2})

run_zorrin(${WORK_DIR}/d --utc-start 2026-01-04T12:00:00Z)
last_properties(${WORK_DIR}/d props)
if(NOT props MATCHES "^${player}activedays=2;lib_first_open_timestamp=${first_open};installDays=3;game_model=11n${opens}$")
  message(FATAL_ERROR "start three days later: ${props}")
endif()

file(WRITE ${WORK_DIR}/unavailable.json "{\"firebase\":{\"dependency_status\":\"UnavailableOther\"}}")
run_zorrin(${WORK_DIR}/u --utc-start 2026-01-01T08:00:00Z --sdk-sim ${WORK_DIR}/unavailable.json)
file(STRINGS ${WORK_DIR}/u/Analytics/events.jsonl lines REGEX "\"sdk\":\"firebase\"")
if(NOT lines MATCHES "^{\"seq\":[0-9]+,\"ms\":[0-9]+,\"sdk\":\"firebase\",\"ready\":\"UnavailableOther\"}$")
  message(FATAL_ERROR "a failed gate: ${lines}")
endif()
