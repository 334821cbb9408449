# Windows tests run under wine64 in a private session (tools/wine/): one Xvfb and one
# fresh prefix per test run, made before any test and ended after the last.
set(MILARO_WINE_HOME "${CMAKE_BINARY_DIR}/wine")
add_test(NAME wine_session_start
         COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/session.sh start ${MILARO_WINE_HOME})
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_session_stop
         COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/session.sh stop ${MILARO_WINE_HOME})
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine)

# milaro_add_wine_test(NAME PROGRAM [ARGS...]): the test NAME runs PROGRAM under Wine.
function(milaro_add_wine_test name program)
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/run.sh ${MILARO_WINE_HOME} ${program} ${ARGN}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
    ENVIRONMENT "MILARO_TESTDATA=${MILARO_SHARED_DIR}/testdata")
endfunction()
