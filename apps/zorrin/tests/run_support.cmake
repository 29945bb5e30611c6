# Helpers the game's run scripts share.
function(expect_lines out)
  foreach(line IN LISTS ARGN)
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "output lacks \"${line}\":\n${out}")
    endif()
  endforeach()
endfunction()
# archive_put(dir key json): stores one record of the player's data as a binary archive.
function(archive_put dir key json)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${ARCHIVETOOL} --root ${dir} object-put ${key} "{\"${key}\":${json}}" --binary
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "archivetool object-put ${key} failed in ${dir}")
  endif()
endfunction()
# user_record(dir json): plants the player's UserData record.
function(user_record dir json)
  archive_put(${dir} UserData "${json}")
endfunction()
# agreed_user_record(dir json): the same for a player who agreed to the privacy terms before,
# for runs whose scripts answer the game's other windows, not the privacy window.
function(agreed_user_record dir json)
  archive_put(${dir} SettingData "{\"PrivacyAgreed\":true}")
  archive_put(${dir} UserData "${json}")
endfunction()
