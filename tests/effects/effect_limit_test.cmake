# The largest 4:3 picture milaro-tool makes (16384 x 12288, 604 MB) leaves room in the
# 32-bit large-address-aware build for Tunnel, the effect that keeps the most of its
# own (about 1.35 pictures): it starts and draws its first frame.
#   cmake -DTOOL=... -DOUT=... [-DRUNNER=a;b] -P effect_limit_test.cmake
execute_process(COMMAND ${RUNNER} "${TOOL}" effect tunnel --frames 1 --gen 16384x12288 "${OUT}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${OUT}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "milaro-tool effect tunnel on 16384x12288: exit ${rc}: ${out}${err}")
endif()
