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
      # The experiment package's groups are checked by its own tests.
      if(NOT CMAKE_MATCH_1 STREQUAL "game_model")
        list(APPEND props "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  set(${out_var} "${props}" PARENT_SCOPE)
endfunction()

run_zorrin(${WORK_DIR}/d --utc-start 2026-01-01T08:00:00Z)
last_properties(${WORK_DIR}/d props)
if(NOT props MATCHES "^activedays=1;lib_first_open_timestamp=([0-9]+);installDays=0$")
  message(FATAL_ERROR "first start: ${props}")
endif()
if(CMAKE_MATCH_1 LESS 1767254400000 OR CMAKE_MATCH_1 GREATER 1767254401000)
  message(FATAL_ERROR "first open time ${CMAKE_MATCH_1} is not within the first second")
endif()
set(first_open ${CMAKE_MATCH_1})

run_zorrin(${WORK_DIR}/d --utc-start 2026-01-04T12:00:00Z)
last_properties(${WORK_DIR}/d props)
if(NOT props STREQUAL "activedays=2;lib_first_open_timestamp=${first_open};installDays=3")
  message(FATAL_ERROR "start three days later: ${props}")
endif()

file(WRITE ${WORK_DIR}/unavailable.json "{\"firebase\":{\"dependency_status\":\"UnavailableOther\"}}")
run_zorrin(${WORK_DIR}/u --utc-start 2026-01-01T08:00:00Z --sdk-sim ${WORK_DIR}/unavailable.json)
file(STRINGS ${WORK_DIR}/u/Analytics/events.jsonl lines REGEX "\"sdk\":\"firebase\"")
if(NOT lines MATCHES "^{\"seq\":[0-9]+,\"ms\":[0-9]+,\"sdk\":\"firebase\",\"ready\":\"UnavailableOther\"}$")
  message(FATAL_ERROR "a failed gate: ${lines}")
endif()
