# Runs zorrin with bad command lines and checks each exits 2 with a message naming the option
# and its range. One case a line: arguments separated by "|", then the expected status, then a
# part of stderr, the three separated by "@".
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/bad-profile.json "{\"identifier\": ")
set(cases
  "--headless|--dt|nan@2@--dt: must be a number greater than 0 and at most 60, not \"nan\""
  "--headless|--dt|inf@2@--dt: must be a number greater than 0 and at most 60"
  "--headless|--dt|-1@2@--dt: must be a number greater than 0 and at most 60"
  "--headless|--dt|0@2@--dt: must be a number greater than 0"
  "--headless|--frames|-1@2@--frames: must be a whole number from 0 to 2147483647, not \"-1\""
  "--headless|--frames|2147483648@2@--frames: must be a whole number from 0 to 2147483647"
  "--headless|--frames|3x@2@--frames: must be a whole number"
  "--headless|--launch-url|no-scheme@2@--launch-url: must be an address with a scheme"
  "--headless|--no-such-flag@2@The following argument was not expected: --no-such-flag"
  "--headless|--profile|${WORK_DIR}/none.json@2@--profile"
  "--headless|--profile|${WORK_DIR}/bad-profile.json@2@not valid JSON"
  "--headless|--trace-bi=maybe@2@--trace-bi = maybe"
  "--headless|--trace-topics=maybe@2@--trace-topics = maybe"
  "--headless|--ads|sometimes@2@--ads: \"sometimes\" is neither simulated, mediation nor none"
  "--headless|--ads|mediation|--ad-scenario|${WORK_DIR}/bad-profile.json@2@--ad-scenario: "
  "--headless|--push-id| @2@--push-id: must not be empty or blank"
  "--headless|--trace-ui=maybe@2@--trace-ui = maybe"
  "--headless|--language|Klingon@2@\"Klingon\" is not a language name"
  "--headless|--language|Unknown@2@\"Unknown\" is not a language name"
  "--headless|--board-check|nope@2@--board-check: \"nope\" is neither all, classic, story nor a list of level ids"
  "--headless|--autoplay|nope@2@--autoplay: \"nope\" is neither N, story, classic:ID nor story:ID"
  "--headless|--autoplay|1|--strategy|sideways@2@--strategy: \"sideways\" is neither free nor blocked"
  "--headless|--revive=maybe@2@--revive = maybe"
  "--headless|--trace-web=maybe@2@--trace-web = maybe"
  "--headless|--trace-guides=maybe@2@--trace-guides = maybe"
  "--headless|--trace-console=maybe@2@--trace-console = maybe"
  "--headless|--endless|--autoplay-floors|x@2@--autoplay-floors: must be a whole number from 0 to 100000, not \"x\""
  "--headless|--endless|--autoplay-floors|-3@2@--autoplay-floors: must be a whole number from 0 to 100000"
  "--headless|--endless|--autoplay|3@2@--endless goes with neither --autoplay nor --home"
  "--headless|--debug-console=bogus@2@--debug-console: \"bogus\" is not a console of this build (legacy is)"
  "--help@0@--frames"
)
foreach(case IN LISTS cases)
  string(FIND "${case}" "@" first)
  string(SUBSTRING "${case}" 0 ${first} args)
  math(EXPR rest_at "${first} + 1")
  string(SUBSTRING "${case}" ${rest_at} -1 rest)
  string(FIND "${rest}" "@" second)
  string(SUBSTRING "${rest}" 0 ${second} expected_rc)
  math(EXPR message_at "${second} + 1")
  string(SUBSTRING "${rest}" ${message_at} -1 expected_message)
  string(REPLACE "|" ";" arg_list "${args}")
  execute_process(
    COMMAND ${ZORRIN} ${arg_list} --data-dir ${WORK_DIR}/data
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "zorrin ${args}: exit ${rc}, expected ${expected_rc}\n${out}\n${err}")
  endif()
  string(FIND "${out}${err}" "${expected_message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "zorrin ${args}: output lacks \"${expected_message}\":\n${out}\n${err}")
  endif()
endforeach()
