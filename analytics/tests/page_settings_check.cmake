# The configure-time check of the two page settings: https passes; http, another scheme and
# an empty value fail, naming the setting.
function(check terms policy expect_ok name_in_error)
  execute_process(COMMAND ${CMAKE_COMMAND} -DZORRIN_TERMS_OF_SERVICE_URL=${terms} -DZORRIN_PRIVACY_POLICY_URL=${policy}
                          -P ${CHECK}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "terms=${terms} policy=${policy} was refused: ${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "terms=${terms} policy=${policy} was accepted")
    endif()
    if(NOT err MATCHES "${name_in_error} must be an https:// address")
      message(FATAL_ERROR "terms=${terms} policy=${policy}: the error does not name ${name_in_error}: ${err}")
    endif()
  endif()
endfunction()

check(https://a.example/terms https://a.example/privacy TRUE "")
check(https://a.example/terms http://a.example/privacy FALSE ZORRIN_PRIVACY_POLICY_URL)
check(httpsx://a.example/terms https://a.example/privacy FALSE ZORRIN_TERMS_OF_SERVICE_URL)
check(https://a.example/terms "" FALSE ZORRIN_PRIVACY_POLICY_URL)
