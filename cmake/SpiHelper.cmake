# The 32-bit helper that hosts `.spi` plug-ins for the 64-bit program.
# The i686 tree builds it (pluginhelper/). The x86_64 tree builds it in a nested i686 tree
# (with the 32-bit test plug-ins and the project's own plug-ins, which its tests load
# through the helper), and milaro_with_spi_helper(TARGET) puts it beside a 64-bit program.
set(MILARO_SPI_HELPER_BESIDE OFF)
if(MILARO_WINDOWS AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MILARO_SPI_HELPER_BESIDE ON)
  include(ExternalProject)
  set(MILARO_I686_TREE ${CMAKE_BINARY_DIR}/i686)
  set(MILARO_SPI_HELPER ${MILARO_I686_TREE}/pluginhelper/milaro-spihost32.exe)
  set(MILARO_TESTSPI32_DIR ${MILARO_I686_TREE}/tests/plugins/testspi)
  # The project's own plug-ins of the 32-bit convention, for the program's tests with them.
  set(MILARO_SPI32_PLUGINS_DIR ${MILARO_I686_TREE}/app/spi)
  ExternalProject_Add(milaro_i686
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${MILARO_I686_TREE}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -Wno-dev -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DMILARO_DEPS_DIR=${MILARO_DEPS_DIR}
               -DMILARO_SHARED_DIR=${MILARO_SHARED_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${MILARO_I686_TREE} --target milaro-spihost32 milaro_testspi milaro_plugins_spi
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${MILARO_SPI_HELPER})
endif()

function(milaro_with_spi_helper target)
  if(MILARO_SPI_HELPER_BESIDE)
    # A step of its own that runs on every build: a helper rebuilt while the program
    # is not relinked is copied too.
    add_custom_target(${target}_spi_helper ALL
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MILARO_SPI_HELPER} $<TARGET_FILE_DIR:${target}>
      VERBATIM)
    add_dependencies(${target}_spi_helper milaro_i686)
    add_dependencies(${target} ${target}_spi_helper)
  endif()
endfunction()
