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
