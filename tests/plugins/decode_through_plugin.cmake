# milaro-tool decode --spi-dir through the test plug-in, end to end:
#   cmake -DTOOL=... -DSPI=built-plugin -DDATA=... -DOUT=... [-DRUNNER=a;b] [-DDRIVE=Z:] -P ...
# RUNNER runs the tool (the Wine runner for the Windows build); DRIVE is put before
# the absolute paths handed to it.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/spi")
# A plug-in folder holding only the default PGM/PPM plug-in.
file(COPY "${SPI}" DESTINATION "${OUT}/spi")

execute_process(COMMAND ${RUNNER} "${TOOL}" decode --spi-dir "${DRIVE}${OUT}/spi"
                        "${DRIVE}${DATA}/three-by-two.ppm" "${DRIVE}${OUT}/ppm.bmp"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "decode three-by-two.ppm: exit ${rc}: ${err}")
endif()
file(READ "${OUT}/ppm.bmp" head LIMIT 30 HEX)
# "BM", size 78, offset 54, header 40, 3 x 2, 1 plane, 24 bits
if(NOT head STREQUAL "424d4e000000000000003600000028000000030000000200000001001800")
  message(FATAL_ERROR "decode three-by-two.ppm: unexpected header ${head}")
endif()
file(READ "${OUT}/ppm.bmp" rows OFFSET 54 HEX)
# Bottom row first, blue-green-red, rows padded to 12 bytes.
if(NOT rows STREQUAL "1e140a3264c8ffffff0000000000ff00ff00ff0000000000")
  message(FATAL_ERROR "decode three-by-two.ppm: unexpected pixels ${rows}")
endif()

# Without the plug-in folder the same file is refused and nothing is written.
execute_process(COMMAND ${RUNNER} "${TOOL}" decode "${DRIVE}${DATA}/three-by-two.ppm"
                        "${DRIVE}${OUT}/refused.bmp"
                RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 1 OR EXISTS "${OUT}/refused.bmp")
  message(FATAL_ERROR "decode three-by-two.ppm without plug-ins: exit ${rc}")
endif()
