# Every program named is marked large-address-aware in its PE header:
#   cmake -DPROGRAMS=a.exe;b.exe -P large_address_aware.cmake
foreach(program IN LISTS PROGRAMS)
  # The PE header's offset is the 32-bit value at 0x3C; the file header's
  # Characteristics follow the 4-byte signature at offset 18.
  file(READ "${program}" lfanew OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" lfanew "${lfanew}")
  math(EXPR at "${lfanew} + 22")
  file(READ "${program}" characteristics OFFSET ${at} LIMIT 2 HEX)
  string(REGEX REPLACE "(..)(..)" "0x\\2\\1" characteristics "${characteristics}")
  math(EXPR aware "${characteristics} & 0x20")  # IMAGE_FILE_LARGE_ADDRESS_AWARE
  if(NOT aware)
    message(FATAL_ERROR "${program} is not large-address-aware (characteristics ${characteristics})")
  endif()
  message(STATUS "${program}: large-address-aware")
endforeach()
