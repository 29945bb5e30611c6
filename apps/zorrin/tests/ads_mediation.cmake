# The ad manager over the mediation library and its simulated plugin: the start-up line
# once, results from the library, the library's events in the journal, the same bytes on a
# second run; the script's `ad` verb deciding the next show of an interstitial and of an
# in-level rewarded ad; paid impressions reaching the user-value reporter; without consent
# every show fails at once and the only ad events are the refused triggers.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# One user-value condition, so that a paid impression also sends its value event.
set(sdk_sim ${WORK_DIR}/uservalue-sim.json)
file(WRITE ${sdk_sim} "{\"remote_config\": {\"values\": {\"user_value_event_config\": \"[{\\\"event_name\\\":\\\"ad_value_001\\\",\\\"value_threshold\\\":0.01}]\"}}}\n")

include(${CMAKE_CURRENT_LIST_DIR}/run_support.cmake)
function(run_zorrin data scenario out_var)
  execute_process(COMMAND ${ZORRIN} --headless --data-dir ${data} --seed 1 --utc-start 2026-01-01T00:00:00Z
                          --profile ${SOURCE_DIR}/mediation/sim/profiles/android-test.json --sdk-sim ${sdk_sim}
                          --ads mediation --ad-scenario ${SOURCE_DIR}/mediation/sim/scenarios/${scenario} --trace-ads ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zorrin with ${scenario} ${ARGN} exited with ${rc}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

run_zorrin(${WORK_DIR}/accept reference.json out --autoplay 6)
string(REGEX MATCHALL "mediation: [^\n]*" started "${out}")
if(NOT started STREQUAL "mediation: state=Initialized networks=50001,50002,50025,50027,50030")
  message(FATAL_ERROR "start-up line: ${started}\n${out}")
endif()
# Level 5's win shows the first interstitial; level 6's comes within the cooldown.
string(REGEX MATCHALL "ad: interstitial [^\n]*" results "${out}")
if(NOT results STREQUAL "ad: interstitial win request;ad: interstitial win result=Success;ad: interstitial win request;ad: interstitial win result=Failure cooldown")
  message(FATAL_ERROR "interstitial lines: ${results}")
endif()
file(READ ${WORK_DIR}/accept/Analytics/events.jsonl journal)
foreach(event interstitial_ad_request interstitial_ad_fill reward_ad_fill banner_ad_request banner_ad_show
              interstitial_ad_trigger interstitial_ad_show interstitial_ad_closed)
  if(NOT journal MATCHES "\"sdk\":\"firebase\",\"event\":\"${event}\",\"params\":{[^\n]*\"app_id\":\"10231\",\"sdk_vcode\":2191,\"sdk_vname\":\"7.1.9\"")
    message(FATAL_ERROR "no ${event} with the library's tail in the journal")
  endif()
endforeach()
if(NOT journal MATCHES "\"event\":\"interstitial_ad_trigger\",\"params\":{\"cache\":\"[0-9]+_[0-9]+\",\"requesting\":\"(true|false)\",\"impression_scene\":\"win\"")
  message(FATAL_ERROR "the trigger event's parameters are out of order")
endif()
# The Meta interstitial's estimated revenue (the test-mode floor) reaches the user-value
# reporter: its value event, then the attribution ad revenue.
if(NOT journal MATCHES "\"sdk\":\"firebase\",\"event\":\"ad_value_001\",\"params\":{\"currency\":\"USD\",\"value\":0.1,[^\n]*\n[^\n]*\"sdk\":\"facebook\",\"event\":\"ad_value_001\"[^\n]*\n[^\n]*\"sdk\":\"adjust\",\"ad_revenue\":{\"source\":\"applovin_max_sdk\",\"amount\":0.1[0-9]*,\"currency\":\"USD\",\"network\":\"\",\"unit\":\"27481_fb_inter\",\"placement\":\"\"}")
  message(FATAL_ERROR "the paid interstitial did not reach the user-value reporter")
endif()
foreach(file UserValueRecord UserValueConditions)
  if(NOT EXISTS ${WORK_DIR}/accept/${file})
    message(FATAL_ERROR "no user-value file ${file}")
  endif()
endforeach()

# The same flags give the same bytes: the plugin's answers land on fixed frames.
run_zorrin(${WORK_DIR}/again reference.json again --autoplay 6)
if(NOT out STREQUAL again)
  message(FATAL_ERROR "a second identical run printed other lines")
endif()
file(READ ${WORK_DIR}/again/Analytics/events.jsonl journal_again)
if(NOT journal STREQUAL journal_again)
  message(FATAL_ERROR "a second identical run wrote another journal")
endif()

# The script's `ad` verb: the next interstitial (level 7's win) and the next rewarded ad (the
# rocket bought by an ad, its free use spent) answer as it says. Columns: outcome, result,
# seconds from the request to the result, the journal event the show ends with.
set(interstitial_cases
  "shown|Success|2.000|interstitial_ad_closed"
  "skipped|Success|2.000|interstitial_ad_closed"
  "fail|Failure|0.017|interstitial_ad_display_failed"
  "none|Failure|15.000|interstitial_ad_show")
set(reward_cases
  "rewarded|ShowAndRewarded|2.000|reward_ad_over\",\"params\":{\"impression_scene\":\"item_gain\",\"impression_time\":2000,\"rewarded\":\"True\""
  "skipped|ShowNotRewarded|2.000|reward_ad_over\",\"params\":{\"impression_scene\":\"item_gain\",\"impression_time\":2000,\"rewarded\":\"False\""
  "fail|ShowFailure|0.017|reward_ad_display_faile\",\"params\":{\"impression_scene\":\"item_gain\",\"error_massage\":\"-1_show failed\""
  "none|ShowFailure|15.000|reward_ad_show")
foreach(kind interstitial reward)
  foreach(case IN LISTS ${kind}_cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 outcome)
    list(GET fields 1 result)
    list(GET fields 2 seconds)
    list(GET fields 3 event)
    if(kind STREQUAL "interstitial")
      set(script "0 ad ${outcome}\n0 goto classic 7\n+0.5 autoplay win\n+20 quit\n")
      set(scene win)
    else()
      set(script "0 ad ${outcome}\n0 goto classic 10\n+1 press UILevelMain/RocketItem/ItemButton\n+1 press UILevelMain/RocketItem/ItemButton\n+20 quit\n")
      set(scene item_gain)
    endif()
    set(name ${kind}-${outcome})
    file(WRITE ${WORK_DIR}/${name}.script "${script}")
    run_zorrin(${WORK_DIR}/${name} reference.json out --trace-time --script ${WORK_DIR}/${name}.script)
    string(REGEX MATCHALL "[0-9.]+ ad: ${kind} [^\n]*" lines "${out}")
    list(LENGTH lines count)
    if(NOT count EQUAL 2 OR NOT lines MATCHES "^[0-9.]+ ad: ${kind} ${scene} request;[0-9.]+ ad: ${kind} ${scene} result=${result}$")
      message(FATAL_ERROR "${name}: ${lines}")
    endif()
    list(GET lines 0 request)
    list(GET lines 1 answer)
    string(REGEX REPLACE " .*" "" request "${request}")
    string(REGEX REPLACE " .*" "" answer "${answer}")
    # Milliseconds from the three-decimal times; leading zeros go, or math reads octal.
    foreach(t request answer seconds)
      string(REPLACE "." "" ms "${${t}}")
      string(REGEX REPLACE "^0+([0-9])" "\\1" ${t}_ms "${ms}")
    endforeach()
    set(expected_ms ${seconds_ms})
    math(EXPR waited_ms "${answer_ms} - ${request_ms}")
    # One frame of slack each way: the request and the answer land on frames of 1/60 s.
    math(EXPR early "${expected_ms} - 17")
    math(EXPR late "${expected_ms} + 17")
    if(waited_ms LESS early OR waited_ms GREATER late)
      message(FATAL_ERROR "${name}: the result came ${waited_ms} ms after the request, not ${seconds} s")
    endif()
    file(READ ${WORK_DIR}/${name}/Analytics/events.jsonl shown_journal)
    if(NOT shown_journal MATCHES "\"event\":\"${event}")
      message(FATAL_ERROR "${name}: no ${event} in the journal")
    endif()
  endforeach()
endforeach()
# A scripted rewarded ad pays 10,000 micros (the facade raises it to the test-mode floor of
# 100,000 for its revenue event): the reporter sends its value event and hands the revenue to
# attribution under the unit's own id.
file(READ ${WORK_DIR}/reward-rewarded/Analytics/events.jsonl journal)
if(NOT journal MATCHES "\"event\":\"reward_ad_paid\",\"params\":{\"impression_scene\":\"item_gain\",\"revenue\":10000,[^\n]*\n[^\n]*\"event\":\"ad_value_001\",\"params\":{\"currency\":\"USD\",\"value\":0.1,[^\n]*\n[^\n]*\n[^\n]*\"sdk\":\"adjust\",\"ad_revenue\":{\"source\":\"applovin_max_sdk\",\"amount\":0.1[0-9]*,\"currency\":\"USD\",\"network\":\"\",\"unit\":\"r27482max10\"")
  message(FATAL_ERROR "the paid rewarded ad did not reach the user-value reporter")
endif()

# The result windows' rewarded ads on this backend, level 7 answered by the script after the
# autoplay played it (six levels passed). The outcome is set once the window is up: the
# level's interstitial comes first and would take it.
function(result_run name script)
  agreed_user_record(${WORK_DIR}/${name} "{\"PassedClassicLevelID\":6}")
  file(WRITE ${WORK_DIR}/${name}.script "${script}")
  execute_process(COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/${name} --seed 1 --utc-start 2026-01-01T00:00:00Z
                          --profile ${SOURCE_DIR}/mediation/sim/profiles/android-test.json --sdk-sim ${sdk_sim}
                          --ads mediation --ad-scenario ${SOURCE_DIR}/mediation/sim/scenarios/reference.json --trace-ads --trace-bi
                          --autoplay classic:7 --script ${WORK_DIR}/${name}.script ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(out MATCHES "script: ")
    message(FATAL_ERROR "${name}: the script failed\n${out}\n${err}")
  endif()
  file(READ ${WORK_DIR}/${name}/Analytics/events.jsonl journal)
  set(out "${out}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
  set(journal "${journal}" PARENT_SCOPE)
endfunction()
function(count_of name text pattern expected)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  list(LENGTH found n)
  if(NOT n EQUAL expected)
    message(FATAL_ERROR "${name}: expected ${expected} of \"${pattern}\", got ${n}:\n${text}")
  endif()
endfunction()

# The success window's double award: a rewarded ad pays the multiplied coins once; a failed
# show pays nothing and leaves the window.
result_run(claim "+0 wait-window UILevelSuccess\n+1 ad rewarded\n+1 press UILevelSuccess/DoubleAwardComponent/AdButton\n+4 quit\n")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ad-claim run exited ${rc}:\n${out}")
endif()
count_of(claim "${out}" "ad: reward [^\n]*" 2)
count_of(claim "${out}" "ad: reward win_reward_collected result=ShowAndRewarded\n" 1)
count_of(claim "${out}" "bi: coin_increase scene=reward_ad num=(70|140|210|280|350) " 1)
count_of(claim "${out}" "bi: coin_increase" 1)
count_of(claim "${journal}" "\"event\":\"reward_ad_over\",\"params\":{\"impression_scene\":\"win_reward_collected\",\"impression_time\":2000,\"rewarded\":\"True\"" 1)
result_run(claim-fail "+0 wait-window UILevelSuccess\n+1 ad fail\n+1 press UILevelSuccess/DoubleAwardComponent/AdButton\n+4 quit\n")
count_of(claim-fail "${out}" "ad: reward [^\n]*" 2)
count_of(claim-fail "${out}" "ad: reward win_reward_collected result=ShowFailure\n" 1)
count_of(claim-fail "${out}" "bi: coin_increase" 0)
count_of(claim-fail "${journal}" "\"event\":\"reward_ad_display_faile\",\"params\":{\"impression_scene\":\"win_reward_collected\"" 1)

# The failed window's revive: a skipped ad revives nothing and the window stays; the second,
# rewarded one revives once.
result_run(revive "+0 wait-window UILevelFailed\n+1 ad skipped\n+0 press UILevelFailed/AdButton\n+5 ad rewarded\n+0 press UILevelFailed/AdButton\n+5 quit\n"
           --strategy blocked)
# The autoplay lost the level; the script's revive follows.
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the revive run exited ${rc}:\n${out}")
endif()
count_of(revive "${out}" "ad: reward revive_moves request\n" 2)
count_of(revive "${out}" "ad: reward revive_moves result=[^\n]*" 2)
string(FIND "${out}" "ad: reward revive_moves result=ShowNotRewarded\n" skipped_at)
string(FIND "${out}" "ad: reward revive_moves result=ShowAndRewarded\n" rewarded_at)
if(skipped_at EQUAL -1 OR rewarded_at LESS skipped_at)
  message(FATAL_ERROR "revive: not a skipped ad, then a rewarded one:\n${out}")
endif()
count_of(revive "${out}" "bi: game_revive_click" 2)
count_of(revive "${out}" "bi: game_revive_success" 1)
count_of(revive "${journal}" "\"event\":\"reward_ad_over\",\"params\":{\"impression_scene\":\"revive_moves\",\"impression_time\":2000,\"rewarded\":\"(True|False)\"" 2)

run_zorrin(${WORK_DIR}/decline consent-decline.json out --autoplay 6)
if(out MATCHES "mediation: ")
  message(FATAL_ERROR "started without consent:\n${out}")
endif()
string(REGEX MATCHALL "ad: interstitial [^\n]*" results "${out}")
if(NOT results MATCHES "ad: interstitial win request;ad: interstitial win result=Failure")
  message(FATAL_ERROR "a show without consent did not fail at once: ${results}")
endif()
file(STRINGS ${WORK_DIR}/decline/Analytics/events.jsonl lines REGEX "\"event\":\"[a-z_]*_ad_[a-z_]*\"")
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "no trigger event without consent")
endif()
foreach(line IN LISTS lines)
  if(NOT line MATCHES "\"event\":\"(interstitial|reward)_ad_trigger\"" OR NOT line MATCHES "\"UMP_not_allowed\":\"TRUE\"")
    message(FATAL_ERROR "without consent only refused triggers are sent: ${line}")
  endif()
endforeach()
