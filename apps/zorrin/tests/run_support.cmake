# Helpers the game's run scripts share.
function(expect_lines out)
  foreach(line IN LISTS ARGN)
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "output lacks \"${line}\":\n${out}")
    endif()
  endforeach()
endfunction()
# user_record(dir json): plants the player's UserData record as a binary archive.
function(user_record dir json)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${ARCHIVETOOL} --root ${dir} object-put UserData "{\"UserData\":${json}}" --binary
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "archivetool object-put failed in ${dir}")
  endif()
endfunction()
