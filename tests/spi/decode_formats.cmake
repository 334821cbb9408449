# milaro-tool decode --spi-dir with the project's plug-ins, end to end:
#   cmake -DTOOL=... -DSPI_DIR=... -DPPM=three-by-two.ppm -DOUT=... [-DRUNNER=a;b] [-DDRIVE=Z:] -P ...
# The 3 x 2 picture is written as GIF, TIFF and lossless WebP by ImageMagick, and each
# file must come back as the same 24-bit BMP. RUNNER runs the tool (the Wine runner
# for the Windows build); DRIVE is put before the absolute paths handed to it.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
foreach(picture three-by-two.gif three-by-two.tif three-by-two.webp)
  execute_process(COMMAND convert "${PPM}" -define webp:lossless=true "${OUT}/${picture}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "convert ${picture}: exit ${rc}")
  endif()
  execute_process(COMMAND ${RUNNER} "${TOOL}" decode --spi-dir "${DRIVE}${SPI_DIR}" "${DRIVE}${OUT}/${picture}"
                          "${DRIVE}${OUT}/${picture}.bmp"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "decode ${picture}: exit ${rc}: ${err}")
  endif()
  file(READ "${OUT}/${picture}.bmp" head LIMIT 30 HEX)
  # "BM", size 78, offset 54, header 40, 3 x 2, 1 plane, 24 bits
  if(NOT head STREQUAL "424d4e000000000000003600000028000000030000000200000001001800")
    message(FATAL_ERROR "decode ${picture}: unexpected header ${head}")
  endif()
  file(READ "${OUT}/${picture}.bmp" rows OFFSET 54 HEX)
  # Bottom row first, blue-green-red, rows padded to 12 bytes.
  if(NOT rows STREQUAL "1e140a3264c8ffffff0000000000ff00ff00ff0000000000")
    message(FATAL_ERROR "decode ${picture}: unexpected pixels ${rows}")
  endif()
  # Without the plug-in folder the file is refused and nothing is written.
  execute_process(COMMAND ${RUNNER} "${TOOL}" decode "${DRIVE}${OUT}/${picture}" "${DRIVE}${OUT}/refused.bmp"
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 1 OR EXISTS "${OUT}/refused.bmp")
    message(FATAL_ERROR "decode ${picture} without plug-ins: exit ${rc}")
  endif()
endforeach()
