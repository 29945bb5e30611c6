# --sound-check: the same sound twice with forceUnique, a missing clip, and sound off.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(sound_check data names)
  execute_process(COMMAND ${ZORRIN} --headless --dt 0.01 --frames 400 --trace-audio --data-dir ${data}
                          --sound-check ${names}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zorrin --sound-check ${names} exited with ${rc}\n${out}\n${err}")
  endif()
  string(REGEX MATCHALL "audio: [^\n]*" lines "${out}")
  set(lines "${lines}" PARENT_SCOPE)
  set(log "${out}${err}" PARENT_SCOPE)
endfunction()

# The placeholder se_cc_win lasts 0.6 s: it ends 0.7 s after its play.
sound_check(${WORK_DIR}/twice se_cc_win,se_cc_win)
set(want "audio: play se_cc_win;audio: play se_cc_win;audio: cut se_cc_win;audio: end se_cc_win t=0.70")
if(NOT "${lines}" STREQUAL "${want}")
  message(FATAL_ERROR "expected\n${want}\ngot\n${lines}\n${log}")
endif()

sound_check(${WORK_DIR}/missing se_missing)
string(REGEX MATCHALL "AudioManager: no clip at Audio/se_missing.ogg" warnings "${log}")
list(LENGTH warnings count)
if(NOT count EQUAL 1 OR NOT "${lines}" STREQUAL "")
  message(FATAL_ERROR "expected one missing-clip warning and no audio line\n${log}")
endif()

execute_process(COMMAND ${ARCHIVETOOL} --root ${WORK_DIR}/off object-put SettingData
                        "{\"SettingData\":{\"SoundEnabled\":false}}" --binary
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "archivetool exited with ${rc}\n${out}\n${err}")
endif()
sound_check(${WORK_DIR}/off se_cc_win)
if(NOT "${lines}" STREQUAL "")
  message(FATAL_ERROR "expected no audio line with sound off, got\n${lines}\n${log}")
endif()
