# The privacy pages carry the player's decision: both build settings must be secure addresses.
foreach(page_setting ZORRIN_TERMS_OF_SERVICE_URL ZORRIN_PRIVACY_POLICY_URL)
  if(NOT "${${page_setting}}" MATCHES "^https://[^ ]+$")
    message(FATAL_ERROR "${page_setting} must be an https:// address, not \"${${page_setting}}\"")
  endif()
endforeach()
