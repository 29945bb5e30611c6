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
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL}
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

# zorrin_glob_library(NAME n LABEL l [DEPS ...] [TEST_DEPS ...]): a static library of
# every .cpp directly in this folder and in src/, headers included from the repo root
# ("game/app/base/x.h"), and one test executable of tests/*.cpp labelled l.
function(zorrin_glob_library)
  cmake_parse_arguments(L "" "NAME;LABEL" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
  else()
    add_library(${L_NAME} INTERFACE)
  endif()
  if(srcs)
    target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  else()
    target_include_directories(${L_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    zorrin_test(NAME ${L_NAME}_tests LABEL ${L_LABEL} SOURCES ${tests} LIBS ${L_NAME} ${L_TEST_DEPS})
  endif()
endfunction()
