# milaro-tool effect on a picture for whose tables the 32-bit address space is too
# small: refused with its message and exit code 1, not ended by an exception.
#   cmake -DTOOL=... -DOUT=... [-DRUNNER=a;b] -P effect_limit_test.cmake
execute_process(COMMAND ${RUNNER} "${TOOL}" effect tunnel --frames 0 --gen 16384x12288 "${OUT}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "not enough memory to start tunnel on a 16384x12288 picture")
  message(FATAL_ERROR "milaro-tool effect tunnel on 16384x12288: exit ${rc}: ${out}${err}")
endif()
