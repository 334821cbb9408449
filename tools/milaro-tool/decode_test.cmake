# milaro-tool decode end to end: cmake -DTOOL=... -DDATA=... -DOUT=... -P decode_test.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

foreach(input three-by-two.png three-by-two.jpg)
  execute_process(COMMAND "${TOOL}" decode "${DATA}/${input}" "${OUT}/${input}.bmp" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "decode ${input}: exit ${rc}")
  endif()
  file(READ "${OUT}/${input}.bmp" head LIMIT 30 HEX)
  # "BM", size 14 + 40 + 2 x 12 = 78, offset 54, header 40, 3 x 2, 1 plane, 24 bits
  if(NOT head STREQUAL "424d4e000000000000003600000028000000030000000200000001001800")
    message(FATAL_ERROR "decode ${input}: unexpected header ${head}")
  endif()
endforeach()

foreach(input not-a-picture.png missing.jpg three-by-two.jpe)
  execute_process(COMMAND "${TOOL}" decode --spi-dir "${OUT}" "${DATA}/${input}" "${OUT}/refused.bmp"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR EXISTS "${OUT}/refused.bmp")
    message(FATAL_ERROR "decode ${input}: exit ${rc}, output written: ${err}")
  endif()
endforeach()

# Timed, and read a second time as the viewer reads the next picture: the same picture
# written, one line of figures last.
foreach(input three-by-two.png three-by-two.jpg)
  file(REMOVE "${OUT}/again.bmp")
  execute_process(COMMAND "${TOOL}" decode --time --again "${DATA}/${input}" "${OUT}/again.bmp"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "decode --time --again ${input}: exit ${rc}")
  endif()
  file(READ "${OUT}/again.bmp" again HEX)
  file(READ "${OUT}/${input}.bmp" once HEX)
  if(NOT again STREQUAL once)
    message(FATAL_ERROR "decode --time --again ${input}: another picture than a plain decode")
  endif()
  if(NOT out MATCHES "(^|\n)ms_plugins=[0-9]+\\.[0-9][0-9] ms_read=[0-9]+\\.[0-9][0-9] ms_again=[0-9]+\\.[0-9][0-9]\n$")
    message(FATAL_ERROR "decode --time --again ${input}: unexpected timing line: ${out}")
  endif()
endforeach()

execute_process(COMMAND "${TOOL}" decode --again "${DATA}/three-by-two.jpg" "${OUT}/usage.bmp" RESULT_VARIABLE rc
                ERROR_QUIET)
if(NOT rc EQUAL 2 OR EXISTS "${OUT}/usage.bmp")
  message(FATAL_ERROR "decode --again without --time: exit ${rc}")
endif()
