# zorrin's --sdk-sim, --utc-start and --seed: bad values stop it with exit 2; two headless runs
# with the same flags write the same journal.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/ok.json "{\"firebase\":{\"check_delay_ms\":100},\"java\":{\"network\":\"Mobile\"}}")
file(WRITE ${WORK_DIR}/bad.json "{\"java\":{\"network\":5}}")

function(run_zorrin expected_rc)
  execute_process(COMMAND ${ZORRIN} --headless ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "zorrin ${ARGN} exited with ${rc}, not ${expected_rc}\n${out}\n${err}")
  endif()
  set(last_err "${err}" PARENT_SCOPE)
endfunction()

run_zorrin(2 --frames 1 --dt 0.02 --data-dir ${WORK_DIR}/bad --sdk-sim ${WORK_DIR}/bad.json)
if(NOT last_err MATCHES "java.network: expected a text")
  message(FATAL_ERROR "bad sim file:\n${last_err}")
endif()
run_zorrin(2 --frames 1 --dt 0.02 --data-dir ${WORK_DIR}/bad --utc-start 2026-02-30)
foreach(run a b)
  run_zorrin(0 --frames 30 --dt 0.02 --seed 3 --utc-start 2026-01-01T00:00:00Z
             --sdk-sim ${WORK_DIR}/ok.json --data-dir ${WORK_DIR}/${run})
endforeach()
file(READ ${WORK_DIR}/a/Analytics/events.jsonl a)
file(READ ${WORK_DIR}/b/Analytics/events.jsonl b)
if(NOT a STREQUAL b OR NOT a MATCHES "^{\"journal\":\"open\",\"run_ms\":1767225600000}\n")
  message(FATAL_ERROR "journals:\n${a}\n---\n${b}")
endif()
