# Windows tests run under Wine in a private session (tools/wine/): one Xvfb and one
# fresh prefix per test run, made before any test and ended after the last.
# The i686 build's tests run under a 32-bit Wine through the runner kept beside the
# checkout (this kernel runs no 32-bit code; the runner emulates it); when the runner
# is absent they are reported as skipped.
set(MILARO_WINE_HOME "${CMAKE_BINARY_DIR}/wine")
# The x86_64 build's session also lets its 64-bit prefix start 32-bit programs (the
# plug-in helper) where the machine emulates them.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(MILARO_WINE_MODE --i686 "${MILARO_SHARED_DIR}/tools/i686/run-i686.sh")
else()
  set(MILARO_WINE_MODE --wow64 "${MILARO_SHARED_DIR}/tools/i686/run-i686.sh")
endif()
# What the launcher prints when it cannot run the tests (exit code MILARO_SKIP_EXIT_CODE).
set(MILARO_WINE_SKIP_REGEX "wine/[a-z]+[.]sh: skipped: ")

add_test(NAME wine_session_start
         COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/session.sh start ${MILARO_WINE_HOME} ${MILARO_WINE_MODE})
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine
  SKIP_RETURN_CODE ${MILARO_SKIP_EXIT_CODE} TIMEOUT 1500)
add_test(NAME wine_session_stop
         COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/session.sh stop ${MILARO_WINE_HOME})
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine)

# milaro_wine_test_properties(TEST...): a test that runs through tools/wine/run.sh.
function(milaro_wine_test_properties)
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine
    SKIP_RETURN_CODE ${MILARO_SKIP_EXIT_CODE} SKIP_REGULAR_EXPRESSION "${MILARO_WINE_SKIP_REGEX}")
endfunction()

# milaro_add_wine_test(NAME PROGRAM [ARGS...]): the test NAME runs PROGRAM under Wine.
function(milaro_add_wine_test name program)
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/run.sh ${MILARO_WINE_HOME} ${program} ${ARGN}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  milaro_wine_test_properties(${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "MILARO_TESTDATA=${MILARO_SHARED_DIR}/testdata")
endfunction()
