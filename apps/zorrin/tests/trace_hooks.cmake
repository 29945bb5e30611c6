# Runs zorrin headless for three frames with hook tracing and checks the four
# load-time hook lines, in order.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${ZORRIN} --headless --frames 3 --trace-hooks --data-dir ${WORK_DIR}/data
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zorrin exited with ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCHALL "hook: [A-Za-z]+" lines "${out}")
set(expected "hook: AfterAssembliesLoaded;hook: BeforeSplashScreen;hook: BeforeSceneLoad;hook: AfterSceneLoad")
if(NOT "${lines}" STREQUAL "${expected}")
  message(FATAL_ERROR "hook lines were:\n${lines}\nexpected:\n${expected}\nfull output:\n${out}")
endif()
