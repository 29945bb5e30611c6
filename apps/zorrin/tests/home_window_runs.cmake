# The home window in zorrin --home runs: the settings window behind its button (sound switch,
# feedback mail, about), the feedback address encoded for a device model holding "#", "&" and
# "?", and the version-update notice shown once to a player far in the game.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_support.cmake)
function(run dir script)
  file(WRITE ${dir}.script "${script}")
  execute_process(
    COMMAND ${ZORRIN} --headless --dt 0.0166667 --home --data-dir ${dir} --trace-bi --trace-ui --script ${dir}.script ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(out "${out}${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

set(settings "+0 wait-window UIMain\n+1 press UIMain/SettingButton\n+1 press UISettings/SoundEnableButton\n+1 press UISettings/ContactButton\n+1 press UISettings/AboutButton\n+1 quit\n")
user_record(${WORK_DIR}/settings "{\"PassedClassicLevelID\":6}")
run(${WORK_DIR}/settings "${settings}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the settings run exited ${rc}:\n${out}")
endif()
expect_lines("${out}" "ui: show UIMain" "bi: home_pv" "ui: show UISettings" "UISettings: UMP required: False"
             "bi: settings_sound from=home result=off"
             "OpenURL: mailto:"
             "?subject=Feedback%20By%20Nuvix&body=%2A%2A%2A%20Write%20your%20Feedback%20below%20%2A%2A%2A%0D%0A%0D%0A"
             "ui: show UIAbout")

file(WRITE ${WORK_DIR}/profile.json "{\"deviceModel\": \"Pixel 7 #2 & Co?\", \"operatingSystem\": \"Linux 6.1.0 #1 SMP\"}")
user_record(${WORK_DIR}/model "{\"PassedClassicLevelID\":6}")
run(${WORK_DIR}/model "${settings}" --profile ${WORK_DIR}/profile.json)
expect_lines("${out}" "Your%20Device%20%20%3A%20Pixel%207%20%232%20%26%20Co%3F%20%0D%0A"
             "Your%20System%20%20%3A%20Linux%206.1.0%20%231%20SMP%0D%0A")
string(REGEX MATCH "OpenURL: (mailto:[^\n]*)" whole "${out}")
set(url "${CMAKE_MATCH_1}")
if(url STREQUAL "")
  message(FATAL_ERROR "no mail address was opened:\n${out}")
endif()
string(FIND "${url}" "#" hash)
string(FIND "${url}" " " blank)
if(NOT hash EQUAL -1 OR NOT blank EQUAL -1)
  message(FATAL_ERROR "the mail address carries a raw \"#\" or blank:\n${url}")
endif()

user_record(${WORK_DIR}/update "{\"PassedClassicLevelID\":50}")
run(${WORK_DIR}/update "+0 wait-window UIMain\n+1 quit\n")
expect_lines("${out}" "ui: show UIVersionUpdate")
run(${WORK_DIR}/update "+0 wait-window UIMain\n+1 quit\n")
string(FIND "${out}" "ui: show UIVersionUpdate" again)
if(NOT again EQUAL -1)
  message(FATAL_ERROR "the version-update notice showed twice:\n${out}")
endif()

# The story entry marks the new chapter played, reports the chapter's English name and opens
# the chapter; the unlocked endless entry marks itself clicked and starts the endless level.
user_record(${WORK_DIR}/entries "{\"PassedClassicLevelID\":30,\"PassedStoryLevelID\":103,\"NewStoryChapterID\":1,\"GuideIDs\":[6,11,13,15,16]}")
run(${WORK_DIR}/entries "+0 wait-window UIMain\n+1 press UIMain/UnlockedStoryButtonObj\n+0 wait-window UIStoryMain\n+1 quit\n")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the story entry run exited ${rc}:\n${out}")
endif()
expect_lines("${out}" "bi: story_scene_pv story=The Journey Begins scene=home" "ui: show UIStoryMain")
run(${WORK_DIR}/entries "+0 wait-window UIMain\n+1 press UIMain/EndlessButtonObj\n+1 quit\n")
expect_lines("${out}" "ui: close UIMain")
execute_process(COMMAND ${ZORRIN} --headless --data-dir ${WORK_DIR}/entries --player-data OUTPUT_VARIABLE data)
expect_lines("${data}" "\"IsEndlessClicked\":true" "\"NewStoryChapterID\":-1")

# The same through the game's own start-up (privacy agreed): the start-up reaches the home window.
agreed_user_record(${WORK_DIR}/started "{\"PassedClassicLevelID\":6}")
file(WRITE ${WORK_DIR}/started.script "${settings}")
execute_process(
  COMMAND ${ZORRIN} --headless --dt 0.0166667 --data-dir ${WORK_DIR}/started --trace-bi --trace-ui --script ${WORK_DIR}/started.script
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the started run exited ${rc}:\n${out}${err}")
endif()
expect_lines("${out}${err}" "ui: show UIMain" "bi: home_pv" "ui: show UISettings" "UISettings: UMP required: False"
             "bi: settings_sound from=home result=off"
             "?subject=Feedback%20By%20Nuvix&body=%2A%2A%2A%20Write%20your%20Feedback%20below%20%2A%2A%2A%0D%0A%0D%0A"
             "ui: show UIAbout")
