# Boots zorrin headless and checks the service framework's start-up lines in
# order, then the host command line for a sandbox and a production switch.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_zorrin out_var)
  execute_process(COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/data ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zorrin ${ARGN} exited with ${rc}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

run_zorrin(out --frames 2)
string(REPLACE "\n" ";" lines "${out}")
set(expected)
foreach(s NotificationsSetting RemoteConfigSetting CoreSetting ExperimentSettings AnalysisSetting LoggerSettings UserValueEventSetting)
  list(APPEND expected "[Game-Services]: 注册Settings配置：${s}")
endforeach()
list(APPEND expected
  "[Game-Services]: 注册模块包[LoggerModule]."
  "[Game-Services]: 注册模块包[RemoteConfigModule]."
  "[Game-Services]: 注册模块包[AnalysisModule]."
  "[Game-Services]: 注册扩展包 [AttributeModule]."
  "[Game-Services]: 注册扩展包 [CrashModule]."
  "[Game-Services]: 注册扩展包 [PrivacyModule]."
  "[Game-Services]: 注册模块包[ExperimentModule]."
  "[Game-Services]: 注册模块包[NotificationsModule]."
  "[Game-Services]: 注册扩展包 [UserValueEventReporter]."
  "[Game-Services]: 注册扩展包 [CoreEventExtension]."
  "[Game-Services]: AutoInitialized")
macro(without_service tag)
  list(APPEND expected
    "KinetLog-[${tag}]: Initializing...."
    "KinetLog-[${tag}]: No service is available yet, so it starts without one."
    "KinetLog-[${tag}]: Initialize success.")
endmacro()
list(APPEND expected
  "KinetLog-[RemoteConfigModule]: Initializing...."
  "KinetLog-[RemoteConfigModule]: |FirebaseService:Initializing...."
  "KinetLog-[RemoteConfigModule]: Register Firebase"
  "KinetLog-[RemoteConfigModule]: Initialize success.")
list(APPEND expected
  "KinetLog-[Firebase]: Initializing...."
  "KinetLog-[Firebase]: |[Crashlytics]:Initializing...."
  "KinetLog-[Firebase]: |[Crashlytics]:Initialize success."
  "KinetLog-[Firebase]: Initialize success.")
list(APPEND expected
  "KinetLog-[PrivacyModule]: Initializing...."
  "KinetLog-[PrivacyModule]: Initialize success.")
# The notifications package starts its Android service at once; its Firebase service waits
# for the gate.
foreach(line "Initializing...." "|FirebaseService:Initializing...." "|AndroidService:Initializing...."
             "|AndroidService:Initialize success." "Initialize success.")
  list(APPEND expected "KinetLog-[Notifications]: ${line}")
endforeach()
# The user-value reporter waits for the remote-configuration fetch before it subscribes.
list(APPEND expected "KinetLog-[UserValueEventReporter]: Initializing....")
without_service(CoreEventExtension)
# After the first frame the Firebase gate answers and the one fetch runs (no backend here).
foreach(line "Initialize success." "Fetching data..." "Fetch encountered an error." "Fetch failed for unknown reason")
  list(APPEND expected "KinetLog-[RemoteConfigModule]: |FirebaseService:${line}")
endforeach()
list(APPEND expected
  "KinetLog-[Notifications]: |FirebaseService:Initialize success."
  "KinetLog-[UserValueEventReporter]: Register Mediation Ad Revenue"
  "KinetLog-[UserValueEventReporter]: Initialize success.")
# Only the framework's own lines: hook traces or other output may sit between them. The
# analytics package's lines wait for its profile to load and are checked below.
set(got)
set(road)
set(attribution)
foreach(line IN LISTS lines)
  if(line MATCHES "^KinetLog-\\[AnalysisModule\\]|\\|\\[Analytics\\]:")
    list(APPEND road "${line}")
  elseif(line MATCHES "\\|\\[Attribution")
    list(APPEND attribution "${line}")
  elseif(line MATCHES "^KinetLog-\\[ExperimentModule\\]")
    # The experiment package waits for the gate, the profile and the fetch: checked below,
    # on the virtual clock.
  elseif(line MATCHES "^(\\[Game-Services\\]|KinetLog-)")
    list(APPEND got "${line}")
  endif()
endforeach()
# The attribution package starts its services after the first frame, in a fixed order.
set(expected_attribution
  "KinetLog-[Firebase]: |[Attribution-Campaign]:Initializing...."
  "KinetLog-[Facebook]: |[Attribution-Campaign]:Initializing...."
  "KinetLog-[Facebook]: |[Attribution-MetaReferrer]:Initializing...."
  "KinetLog-[Facebook]: |[Attribution-MetaReferrer]:Initialize success."
  "KinetLog-[Adjust]: |[Attribution]:Initializing...."
  "KinetLog-[Adjust]: |[Attribution]:Initialize success.")
list(SUBLIST attribution 0 6 attribution_start)
if(NOT "${attribution_start}" STREQUAL "${expected_attribution}")
  string(REPLACE ";" "\n" got_text "${attribution}")
  message(FATAL_ERROR "attribution start-up lines were:\n${got_text}")
endif()
list(FIND road "KinetLog-[AnalysisModule]: Initializing...." started)
if(started LESS 0)
  message(FATAL_ERROR "no start line of the analytics package:\n${out}")
endif()
if(NOT "${got}" STREQUAL "${expected}")
  string(REPLACE ";" "\n" got_text "${got}")
  string(REPLACE ";" "\n" expected_text "${expected}")
  message(FATAL_ERROR "start-up lines were:\n${got_text}\nexpected:\n${expected_text}")
endif()

# On the virtual clock the analytics package's lines come in a fixed order: its start, each
# service's start and end (both gates have answered already: the remote configuration and
# attribution ask them at the first frame), then its end.
run_zorrin(out --dt 0.02 --frames 5 --utc-start 2026-01-01T08:00:00Z)
# The lines of `text` that match `regex` must be the remaining arguments, in order.
function(expect_lines what text regex)
  string(REPLACE "\n" ";" all "${text}")
  set(got)
  foreach(line IN LISTS all)
    if(line MATCHES "${regex}")
      list(APPEND got "${line}")
    endif()
  endforeach()
  if(NOT "${got}" STREQUAL "${ARGN}")
    string(REPLACE ";" "\n" got_text "${got}")
    message(FATAL_ERROR "${what} start-up lines were:\n${got_text}")
  endif()
endfunction()
expect_lines(analytics "${out}" "^KinetLog-\\[AnalysisModule\\]|\\|\\[Analytics\\]:Initializ"
  "KinetLog-[AnalysisModule]: Initializing...."
  "KinetLog-[Firebase]: |[Analytics]:Initializing...."
  "KinetLog-[Firebase]: |[Analytics]:Initialize success."
  "KinetLog-[Facebook]: |[Analytics]:Initializing...."
  "KinetLog-[Facebook]: |[Analytics]:Initialize success."
  "KinetLog-[AnalysisModule]: Initialize success.")
# The experiment package's start-up on the virtual clock: after the gate, the profile and
# the fetch (none here), the shipped remote experiment without a group. (Its two warnings,
# no local experiments and no distribution, go to the error stream.)
run_zorrin(exp_out --dt 0.02 --frames 60 --utc-start 2026-01-01T08:00:00Z)
expect_lines(experiment "${exp_out}" "^KinetLog-\\[ExperimentModule\\]"
  "KinetLog-[ExperimentModule]: Initializing...."
  "KinetLog-[ExperimentModule]: Start fetch remote data--------->"
  "KinetLog-[ExperimentModule]: Start SyncExperiments--------->"
  "KinetLog-[ExperimentModule]: End fetch remote data,Start load remote experiment."
  "KinetLog-[ExperimentModule]: Experiment:[name:inter_ads_cd,id:11] is grouped into Invalidate,grouped by OriginGroup"
  "KinetLog-[ExperimentModule]: Initialize success.")
if(out MATCHES "\\[(AnalysisModule|PrivacyModule|ExperimentModule)\\]: No service is available yet")
  message(FATAL_ERROR "the analytics or privacy package still starts without a service:\n${out}")
endif()

run_zorrin(out --frames 1 --app-id com.example.test --cmd "  -mode   s ")
if(NOT out MATCHES "\ncommand: handled=1 environment=SandBox\n")
  message(FATAL_ERROR "sandbox command:\n${out}")
endif()
run_zorrin(out --frames 1 --app-id com.example.game --cmd "-mode p")
if(NOT out MATCHES "\ncommand: handled=1 environment=Production\n")
  message(FATAL_ERROR "production command:\n${out}")
endif()
