# Runs servicetool on small scripts and checks its lines, its journal and its exit status.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# run_tool(<name> <expected exit> <out var> args...)
function(run_tool name expected_rc out_var)
  execute_process(COMMAND ${SERVICETOOL} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "${name}: servicetool ${ARGN} exited with ${rc}, not ${expected_rc}\n${out}\n${err}")
  endif()
  # Only the commands' own lines: the engine console writes to the same stream.
  string(REPLACE "\n" ";" lines "${out}")
  set(kept "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(gate|network|client-id|status|profile|rc|rc-fetch|campaign|web|panel|exp|notification)[ :]" OR line MATCHES "^{" OR line MATCHES "^Call(FromJS|On[A-Za-z]+)\\[")
      string(APPEND kept "${line}\n")
    endif()
  endforeach()
  set(${out_var} "${kept}" PARENT_SCOPE)
  set(${out_var}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match name text regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${name}: expected ${regex} in:\n${text}")
  endif()
endfunction()
function(expect_no_match name text regex)
  if(text MATCHES "${regex}")
    message(FATAL_ERROR "${name}: did not expect ${regex} in:\n${text}")
  endif()
endfunction()

set(FIXED --utc-start 2026-01-01T00:00:00Z --dt 0.02 --seed 7)

# Crash keys and the user id reach Crashlytics after the gate, in order (after the
# notification channel and permission request of the start-up and Adjust's start).
file(WRITE ${WORK_DIR}/crash.txt "+0 crash-key level 7\n+0 crash-user u1\n+1 status\n")
run_tool(crash 0 out --data-dir ${WORK_DIR}/crash ${FIXED} run ${WORK_DIR}/crash.txt)
expect_match(crash "${out}" "status CrashModule=Initialized\n")
expect_match(crash "${out}" "status AnalysisModule=Initialized\n")
file(READ ${WORK_DIR}/crash/Analytics/events.jsonl journal)
expect_match(crash "${journal}"
  "^{\"journal\":\"open\",\"run_ms\":1767225600000}\n[^\n]*\"sdk\":\"notifications\",\"channel\":{\"id\":\"Game_Channel\"[^\n]*\n[^\n]*\"permission_request\":\"android.permission.POST_NOTIFICATIONS\"}\n[^\n]*\"sdk\":\"adjust\",\"start\":\"[a-z0-9][a-z0-9][a-z0-9][a-z0-9]\\*\\*\\*\\*\\*\\*\\*\\*\",[^\n]*\n[^\n]*\"ready\":\"Available\"}\n[^\n]*\"crash_key\":\"level\",\"value\":\"7\"}\n[^\n]*\"user_id\":\"u1\"}\n")

# Two runs with the same flags give the same journal, byte for byte.
run_tool(repeat 0 out --data-dir ${WORK_DIR}/crash2 ${FIXED} run ${WORK_DIR}/crash.txt)
file(READ ${WORK_DIR}/crash2/Analytics/events.jsonl journal2)
if(NOT journal STREQUAL journal2)
  message(FATAL_ERROR "repeat: journals differ:\n${journal}\n---\n${journal2}")
endif()

# A dependency check that never answers: nothing reaches Crashlytics, no ready line, no time-out.
file(WRITE ${WORK_DIR}/never.json "{\"firebase\":{\"check_delay_ms\":-1}}")
file(WRITE ${WORK_DIR}/never.txt "+0 crash-key level 7\n+0 crash-user u1\n+31 status\n")
run_tool(never 0 out --data-dir ${WORK_DIR}/never --sdk-sim ${WORK_DIR}/never.json ${FIXED} run ${WORK_DIR}/never.txt)
expect_match(never "${out}" "status CrashModule=Initialized\n")
file(READ ${WORK_DIR}/never/Analytics/events.jsonl journal)
expect_no_match(never "${journal}" "crash_key|user_id|ready")
file(WRITE ${WORK_DIR}/gate.txt "+0 gate\n")
run_tool(gate_waits 1 out --data-dir ${WORK_DIR}/gate --sdk-sim ${WORK_DIR}/never.json ${FIXED} run ${WORK_DIR}/gate.txt)
expect_no_match(gate_waits "${out}" "gate:")
run_tool(gate 0 out --data-dir ${WORK_DIR}/gate2 ${FIXED} run ${WORK_DIR}/gate.txt)
expect_match(gate "${out}" "^gate: Success t=0\\.[0-9][0-9][0-9]\n$")

# The Java network monitor reports the start network, then each change at its time.
file(WRITE ${WORK_DIR}/net.json "{\"java\":{\"network_changes\":[{\"at_ms\":2000,\"text\":\"Mobile\"}]}}")
file(WRITE ${WORK_DIR}/net.txt "+1 network\n+3 network\n+0 client-id\n")
run_tool(network 0 out --data-dir ${WORK_DIR}/net --sdk-sim ${WORK_DIR}/net.json ${FIXED} run ${WORK_DIR}/net.txt)
expect_match(network "${out}" "^network: WIFI\nnetwork: Mobile\nclient-id: sim-device-0001\n$")

# A sensitive event goes out until privacy is refused; after that, and in the next run on the
# same data folder, none does. Other events go on, with the two added parameters after their own.
file(WRITE ${WORK_DIR}/privacy.txt
  "+0 send-sensitive probe_a\n+1 privacy refuse\n+2 send-sensitive probe_b\n+3 send plain n:i=5\n")
run_tool(privacy 0 out --data-dir ${WORK_DIR}/privacy ${FIXED} run ${WORK_DIR}/privacy.txt)
file(READ ${WORK_DIR}/privacy/Analytics/events.jsonl journal)
foreach(sdk firebase facebook)
  expect_match(privacy_${sdk} "${journal}" "\"sdk\":\"${sdk}\",\"event\":\"probe_a\"")
  expect_match(privacy_${sdk} "${journal}" "\"sdk\":\"${sdk}\",\"event\":\"privacy_decline\"")
  expect_match(privacy_${sdk} "${journal}"
    "\"sdk\":\"${sdk}\",\"event\":\"plain\",\"params\":{\"n\":5,\"lib_net_status\":\"WIFI\",\"lib_event_timestamp\":[0-9]+}}")
endforeach()
expect_no_match(privacy "${journal}" "probe_b")
file(WRITE ${WORK_DIR}/privacy2.txt "+0 send-sensitive probe_c\n+1 send after\n")
run_tool(privacy_kept 0 out --data-dir ${WORK_DIR}/privacy ${FIXED} run ${WORK_DIR}/privacy2.txt)
file(READ ${WORK_DIR}/privacy/Analytics/events.jsonl journal)
expect_no_match(privacy_kept "${journal}" "probe_c")
expect_match(privacy_kept "${journal}" "\"sdk\":\"firebase\",\"event\":\"after\"")

# A sensitive event queued while Firebase starts is dropped at the release after a refusal;
# Facebook, ready at once, sent it before.
file(WRITE ${WORK_DIR}/slow.json "{\"firebase\":{\"check_delay_ms\":2000}}")
file(WRITE ${WORK_DIR}/queued.txt "+0 send-sensitive q\n+1 privacy refuse\n+2 status\n")
run_tool(queued 0 out --data-dir ${WORK_DIR}/queued --sdk-sim ${WORK_DIR}/slow.json ${FIXED} run ${WORK_DIR}/queued.txt)
file(READ ${WORK_DIR}/queued/Analytics/events.jsonl journal)
expect_match(queued "${journal}" "\"sdk\":\"facebook\",\"event\":\"q\"")
expect_match(queued "${journal}" "\"sdk\":\"firebase\",\"ready\":\"Available\"}\n([^\n]*\n)*[^\n]*\"sdk\":\"firebase\",\"event\":\"privacy_decline\"")
expect_no_match(queued "${journal}" "\"sdk\":\"firebase\",\"event\":\"q\"")

# A user property, kinds of parameters, and the stored profile's fields.
file(WRITE ${WORK_DIR}/kinds.txt "+0 property game_model B\n+0 send kinds t=a:b d:d=0.25 i:i=-3\n+1 profile\n")
run_tool(kinds 0 out --data-dir ${WORK_DIR}/kinds ${FIXED} run ${WORK_DIR}/kinds.txt)
file(READ ${WORK_DIR}/kinds/Analytics/events.jsonl journal)
expect_match(kinds "${journal}" "\"sdk\":\"firebase\",\"user_property\":\"game_model\",\"value\":\"B\"")
expect_match(kinds "${journal}" "\"event\":\"kinds\",\"params\":{\"t\":\"a:b\",\"d\":0.25,\"i\":-3,")
expect_match(kinds "${out}" "profile: activeDays=1\nprofile: lastActiveDays=20454\nprofile: firstOpenTime=17672256000[0-9][0-9]\n")
expect_match(kinds "${out}" "profile: lastInstallVersionName=Unknown\n")
file(WRITE ${WORK_DIR}/badparam.txt "+0 send e n:i=five\n")
run_tool(bad_param 2 out --data-dir ${WORK_DIR}/bad run ${WORK_DIR}/badparam.txt)
expect_match(bad_param "${out_err}" "badparam.txt:1:.*bad integer")
file(WRITE ${WORK_DIR}/badprivacy.txt "+0 privacy maybe\n")
run_tool(bad_privacy 2 out --data-dir ${WORK_DIR}/bad run ${WORK_DIR}/badprivacy.txt)

# Bad input: exit 2 with the file and line named.
file(WRITE ${WORK_DIR}/bad.txt "+0 status\n+1 crash-key onlyone\n")
run_tool(bad_script 2 out --data-dir ${WORK_DIR}/bad run ${WORK_DIR}/bad.txt)
expect_match(bad_script "${out_err}" "script: .*bad.txt:2:")
file(WRITE ${WORK_DIR}/bad.json "{\"firebase\":{\"throw\":\"yes\"}}")
run_tool(bad_sim 2 out --data-dir ${WORK_DIR}/bad --sdk-sim ${WORK_DIR}/bad.json run ${WORK_DIR}/gate.txt)
run_tool(bad_utc 2 out --data-dir ${WORK_DIR}/bad --utc-start yesterday run ${WORK_DIR}/gate.txt)
run_tool(bad_flag 2 out --data-dir ${WORK_DIR}/bad --dt -1 run ${WORK_DIR}/gate.txt)

# journal: every run, or the last one; a torn last line is left out.
run_tool(second_run 0 out --data-dir ${WORK_DIR}/crash ${FIXED} run ${WORK_DIR}/gate.txt)
file(APPEND ${WORK_DIR}/crash/Analytics/events.jsonl "{\"seq\":9,\"ms\":1,\"sdk\":\"fire")
run_tool(journal_all 0 out journal ${WORK_DIR}/crash)
string(REGEX MATCHALL "\"journal\":\"open\"" opens "${out}")
list(LENGTH opens open_count)
if(NOT open_count EQUAL 2)
  message(FATAL_ERROR "journal_all: expected two runs in:\n${out}")
endif()
expect_no_match(journal_all "${out}" "\"fire\n|\"fire$")
run_tool(journal_last 0 out journal ${WORK_DIR}/crash --run last)
expect_match(journal_last "${out}"
  "^{\"journal\":\"open\",\"run_ms\":1767225600000}\n[^\n]*\"sdk\":\"notifications\",\"channel\":{\"id\":\"Game_Channel\"[^\n]*\n[^\n]*\"permission_request\":\"android.permission.POST_NOTIFICATIONS\"}\n[^\n]*\"sdk\":\"adjust\",\"start\"[^\n]*\n[^\n]*\"ready\":\"Available\"}\n([^\n]*(\"user_property\"|\"device_token\"|\"event\":\"join_exp\"|\"event\":\"lib_app_launch\")[^\n]*\n)*$")
run_tool(journal_none 1 out journal ${WORK_DIR}/nothing-here)
run_tool(journal_bad_run 2 out journal ${WORK_DIR}/crash --run first)
run_tool(bad_seed 2 out --data-dir ${WORK_DIR}/bad --seed -1 run ${WORK_DIR}/gate.txt)
expect_match(bad_seed "${out_err}" "--seed")
run_tool(no_command 2 out --data-dir ${WORK_DIR}/bad)

# The privacy panel: the policy page with the agree-or-refuse bar, refused after a second.
file(WRITE ${WORK_DIR}/privacy_web.txt "+0 privacy-page policy\n+1 privacy-button refuse\n")
run_tool(privacy_web 0 out --data-dir ${WORK_DIR}/privacy_web ${FIXED} --trace-web run ${WORK_DIR}/privacy_web.txt)
expect_match(privacy_web "${out}"
  "^web: margins 0 0 0 480 relative=0\nweb: load https://zorrin.example/privacy\nweb: margins 0 0 0 220 relative=1\npanel: enter\nweb: close\npanel: exit\npanel: refuse\n")
file(READ ${WORK_DIR}/privacy_web/Analytics/events.jsonl journal)
expect_match(privacy_web "${journal}" "\"event\":\"privacy_decline\"")
file(READ ${WORK_DIR}/privacy_web/playerprefs.json prefs)
expect_match(privacy_web "${prefs}" "\"privacyIsAgreed\": 0")
expect_match(privacy_web "${prefs}" "\"privacyAgreedVersion\": 1")
# The terms page shows the plain bar; its margin still comes from the agree-or-refuse bar.
file(WRITE ${WORK_DIR}/privacy_terms.txt "+0 privacy-page terms\n")
run_tool(privacy_terms 0 out --data-dir ${WORK_DIR}/privacy_terms ${FIXED} --trace-web run ${WORK_DIR}/privacy_terms.txt)
expect_match(privacy_terms "${out}" "web: load https://zorrin.example/terms\nweb: margins 0 0 0 220 relative=1\npanel: enter\n")
# The page's callbacks log their text; a finished load asks the page for its user agent.
file(WRITE ${WORK_DIR}/web_fire.txt
  "+0 privacy-page terms\n+0 web-fire started s\n+0 web-fire loaded l\n+0 web-fire message ua=x\n+0 web-fire hooked h\n+0 web-fire error e\n+1 privacy-button close\n")
run_tool(web_fire 0 out --data-dir ${WORK_DIR}/web_fire ${FIXED} --trace-web run ${WORK_DIR}/web_fire.txt)
expect_match(web_fire "${out}"
  "panel: enter\nCallOnStarted\\[s\\]\nCallOnLoaded\\[l\\]\nweb: script Kinet.call\\('ua=' \\+ navigator.userAgent\\)\nCallFromJS\\[ua=x\\]\nCallOnHooked\\[h\\]\nCallOnError\\[e\\]\nweb: close\npanel: exit\npanel: close\n$")
file(WRITE ${WORK_DIR}/web_fire_closed.txt "+0 web-fire loaded l\n")
run_tool(web_fire_closed 1 out --data-dir ${WORK_DIR}/web_fire_closed ${FIXED} run ${WORK_DIR}/web_fire_closed.txt)
file(WRITE ${WORK_DIR}/web_fire_bad.txt "+0 web-fire shout l\n")
run_tool(web_fire_bad 2 out --data-dir ${WORK_DIR}/web_fire_bad ${FIXED} run ${WORK_DIR}/web_fire_bad.txt)
# Released and opened again: a fresh panel, subscribed once, so one agreement is one event.
file(WRITE ${WORK_DIR}/privacy_again.txt
  "+0 privacy-page policy\n+1 privacy-release\n+1 privacy-page policy\n+1 privacy-button agree\n")
run_tool(privacy_again 0 out --data-dir ${WORK_DIR}/privacy_again ${FIXED} --trace-web run ${WORK_DIR}/privacy_again.txt)
expect_match(privacy_again "${out}" "panel: enter\nweb: close\n([^\n]*\n)*panel: enter\nweb: close\npanel: exit\npanel: agree\n$")
file(READ ${WORK_DIR}/privacy_again/Analytics/events.jsonl journal)
string(REGEX MATCHALL "\"sdk\":\"firebase\",\"event\":\"privacy_agree\"" agrees "${journal}")
list(LENGTH agrees agree_count)
if(NOT agree_count EQUAL 1)
  message(FATAL_ERROR "privacy_again: ${agree_count} privacy_agree events reached Firebase, not 1")
endif()
file(WRITE ${WORK_DIR}/privacy_bad.txt "+0 privacy-page faq\n")
run_tool(privacy_page_bad 2 out --data-dir ${WORK_DIR}/privacy_bad ${FIXED} run ${WORK_DIR}/privacy_bad.txt)
# Offline remote values: the fetch succeeds, its values are Remote, the defaults Local.
file(WRITE ${WORK_DIR}/rc.json "{\"remote_config\":{\"values\":{\"config_test_string\":\"hi\"}}}")
file(WRITE ${WORK_DIR}/rc.txt "+1 rc-fetch\n+1 rc config_test_string\n+1 rc exchange_rate_config\n+1 rc none\n")
run_tool(rc 0 out --data-dir ${WORK_DIR}/rc --sdk-sim ${WORK_DIR}/rc.json ${FIXED} run ${WORK_DIR}/rc.txt)
expect_match(rc "${out}" "^rc-fetch: Success\nrc: config_test_string source=Remote value=hi\nrc: exchange_rate_config source=Local value=\\[{\"currency\": \"BBD\", \"rate\": 2.0}, [^\n]*\nrc: none source=None value=\n$")

# Adjust's attribution answers after a second: its event, the campaign (Facebook and
# Firebase answered empty) and the stored record.
file(WRITE ${WORK_DIR}/adjust.json "{\"adjust\":{\"attribution\":{\"network\":\"n1\",\"campaign\":\"summer\"},\"delay_ms\":1000}}")
file(WRITE ${WORK_DIR}/campaign.txt "+3 campaign\n")
run_tool(campaign 0 out --data-dir ${WORK_DIR}/campaign --sdk-sim ${WORK_DIR}/adjust.json ${FIXED} run ${WORK_DIR}/campaign.txt)
expect_match(campaign "${out}" "^campaign: summer\n$")
file(READ ${WORK_DIR}/campaign/Analytics/events.jsonl journal)
expect_match(campaign "${journal}" "\"event\":\"adjust_deeplink\",\"params\":{\"network\":\"n1\",\"campaign\":\"summer\",\"adgroup\":\"null\",")
file(READ ${WORK_DIR}/campaign/ObjectFiles/K_ANALYSIS_CAMPAIGN.json record)
string(JSON stored GET "${record}" adjust)
if(NOT stored STREQUAL "summer")
  message(FATAL_ERROR "campaign: the stored Adjust campaign is \"${stored}\":\n${record}")
endif()

# A 250-character install referrer goes out in three pieces.
string(REPEAT "r" 250 referrer)
file(WRITE ${WORK_DIR}/referrer.json "{\"java\":{\"referrer\":{\"text\":\"${referrer}\"}}}")
file(WRITE ${WORK_DIR}/referrer.txt "+1 status\n")
run_tool(referrer 0 out --data-dir ${WORK_DIR}/referrer --sdk-sim ${WORK_DIR}/referrer.json ${FIXED} run ${WORK_DIR}/referrer.txt)
file(READ ${WORK_DIR}/referrer/Analytics/events.jsonl journal)
string(REPEAT "r" 100 hundred)
string(REPEAT "r" 50 fifty)
expect_match(referrer "${journal}"
  "\"event\":\"analysis_referrer\",\"params\":{\"referrer_0\":\"${hundred}\",\"referrer_1\":\"${hundred}\",\"referrer_2\":\"${fifty}\",\"lib_net_status\"")

# Experiments: a forced group is reported with its source and listed by "experiments".
file(WRITE ${WORK_DIR}/exp.json "{\"remote_config\":{\"values\":{\"inter_ads_cd\":\"1\"}}}")
file(WRITE ${WORK_DIR}/exp.txt "+1 experiments\n+1 force inter_ads_cd C\n+1 experiments\n+0 close inter_ads_cd\n+0 experiments\n")
run_tool(experiments 0 out --data-dir ${WORK_DIR}/exp --sdk-sim ${WORK_DIR}/exp.json ${FIXED} run ${WORK_DIR}/exp.txt)
if(NOT out STREQUAL "exp: inter_ads_cd id=11 group=B source=OriginGroup mode=Remote\nexp: inter_ads_cd id=11 group=C source=ForceGroup mode=Remote\n")
  message(FATAL_ERROR "experiments: the lines were:\n${out}")
endif()
file(READ ${WORK_DIR}/exp/Analytics/events.jsonl journal)
expect_match(experiments "${journal}" "\"sdk\":\"firebase\",\"event\":\"join_exp\",\"params\":{\"current_group\":\"11c\",\"source\":\"ForceGroup\",\"referrer\":\"servicetool\"")
if(EXISTS ${WORK_DIR}/exp/ObjectFiles/rem_exp_inter_ads_cd.json)
  message(FATAL_ERROR "experiments: a closed experiment keeps its archive")
endif()
file(WRITE ${WORK_DIR}/exp_bad.txt "+1 force inter_ads_cd Z\n")
run_tool(experiments_bad 2 out --data-dir ${WORK_DIR}/exp_bad ${FIXED} run ${WORK_DIR}/exp_bad.txt)

# Paid impressions through the user-value reporter: an eCPM event, a user-value event
# with its Adjust revenue, two ad revenues in single precision, the total back to 0.
file(WRITE ${WORK_DIR}/uv_sim.json [=[{"remote_config":{"values":{"user_value_event_config":"[{\"event_name\":\"ad_value_1\",\"value_threshold\":0.05,\"adjust_key\":\"tok1\"}]","ecpm_event_config":"{\"ecpm_threshold\":[0.01,0.05]}"}}}]=])
file(WRITE ${WORK_DIR}/uv.txt "+1 revenue format=interstitial micros=30000 network=50002\n+2 revenue format=interstitial micros=30000 network=50002\n+1 revenue format=interstitial micros=-5\n")
run_tool(uservalue 0 out --data-dir ${WORK_DIR}/uv --sdk-sim ${WORK_DIR}/uv_sim.json ${FIXED} run ${WORK_DIR}/uv.txt)
file(READ ${WORK_DIR}/uv/Analytics/events.jsonl journal)
expect_match(uservalue "${journal}"
  "\"sdk\":\"firebase\",\"event\":\"ecpm_exceed_0_01\",\"params\":{\"value\":0.03,[^\n]*\n.*\"sdk\":\"firebase\",\"event\":\"ad_value_1\",\"params\":{\"currency\":\"USD\",\"value\":0.06,")
expect_match(uservalue "${journal}" "\"track_event\":\"tok1\",\"revenue\":0.06,\"currency\":\"USD\"")
string(REGEX MATCHALL "\"ad_revenue\":{\"source\":\"applovin_max_sdk\",\"amount\":0.029999999329447746," revenues "${journal}")
list(LENGTH revenues revenue_count)
if(NOT revenue_count EQUAL 2)
  message(FATAL_ERROR "uservalue: expected two ad revenues, got ${revenue_count}:\n${journal}")
endif()
# The negative impression reaches no SDK: the Adjust service drops it with a warning.
string(REGEX MATCHALL "\"ad_revenue\":" all_revenues "${journal}")
list(LENGTH all_revenues all_revenue_count)
if(NOT all_revenue_count EQUAL 2)
  message(FATAL_ERROR "uservalue: a negative ad revenue reached Adjust:\n${journal}")
endif()
expect_no_match(uservalue "${journal}" "ecpm_exceed_0_05")
file(READ ${WORK_DIR}/uv/UserValueRecord record)
expect_match(uservalue "${record}" "\"TotalRevenue\":0.0")

# Notifications: a Firebase message is parked for 2 s of game time and then reported; the
# launch's focus gain reports the launch once, to Firebase only; later focus changes send no more.
file(WRITE ${WORK_DIR}/ntf.json [=[{"messaging":{"messages":[{"at_ms":1000,"id":"m1","title":"T","body":"B","badge":"3","data":[["item","coin"],["n","5"]]},{"at_ms":1500,"id":"d1","data_only":true}]}}]=])
file(WRITE ${WORK_DIR}/ntf.txt "+1 focus off\n+0 focus on\n+3 status\n")
run_tool(notifications 0 out --data-dir ${WORK_DIR}/ntf --sdk-sim ${WORK_DIR}/ntf.json ${FIXED} run ${WORK_DIR}/ntf.txt)
expect_match(notifications "${out}" "notification: received id=m1 source=fcm badge=3 intent={\"item\":\"coin\",\"n\":\"5\"} t=3.0\n")
expect_no_match(notifications "${out}" "id=d1")
expect_match(notifications "${out}" "status Notifications=Initialized")
file(READ ${WORK_DIR}/ntf/Analytics/events.jsonl journal)
string(REGEX MATCHALL "\"sdk\":\"[a-z]+\",\"event\":\"lib_app_launch\",\"params\":{\"from\":\"other\",\"item\":\"unknown\"" launches "${journal}")
if(NOT launches STREQUAL "\"sdk\":\"firebase\",\"event\":\"lib_app_launch\",\"params\":{\"from\":\"other\",\"item\":\"unknown\"")
  message(FATAL_ERROR "notifications: the launch reports were ${launches}")
endif()
expect_match(notifications "${journal}" "\"sdk\":\"notifications\",\"channel\":{\"id\":\"Game_Channel\",\"name\":\"Default Game Channel\"")
expect_match(notifications "${journal}" "\"sdk\":\"notifications\",\"permission_request\":\"android.permission.POST_NOTIFICATIONS\"")
# A tap on a notification of the game's channel opened the app.
file(WRITE ${WORK_DIR}/ntf_launch.json [=[{"notifications":{"launch":{"id":7,"channel":"Game_Channel"}}}]=])
file(WRITE ${WORK_DIR}/ntf_launch.txt "+2 status\n")
run_tool(notifications_launch 0 out --data-dir ${WORK_DIR}/ntf_launch --sdk-sim ${WORK_DIR}/ntf_launch.json ${FIXED} run ${WORK_DIR}/ntf_launch.txt)
expect_match(notifications_launch "${out}" "notification: clicked id=7 source=Game_Channel ")
file(READ ${WORK_DIR}/ntf_launch/Analytics/events.jsonl journal)
expect_match(notifications_launch "${journal}" "\"event\":\"lib_app_launch\",\"params\":{\"from\":\"local_push\",\"item\":\"unknown\"")
file(WRITE ${WORK_DIR}/ntf_bad.txt "+0 focus maybe\n")
run_tool(notifications_bad 2 out --data-dir ${WORK_DIR}/ntf_bad ${FIXED} run ${WORK_DIR}/ntf_bad.txt)
