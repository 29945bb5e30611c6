# zorrin_test(NAME n LABEL l SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable whose cases run as separate ctest entries, labelled
# by subsystem folder so that `ctest -L <label>` runs one subsystem.
function(zorrin_test)
  if(NOT ZORRIN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "ZORRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZORRIN_BINARY_DIR=${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 120)
endfunction()

# zorrin_fuzz(NAME n SOURCES ... LIBS ...): a libFuzzer target, built only by
# the clang fuzz build (scripts/fuzz); the g++ build ignores it.
function(zorrin_fuzz)
  if(NOT ZORRIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
