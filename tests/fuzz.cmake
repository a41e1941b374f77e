# The libFuzzer targets of fuzz/ (clang 16, a build of their own below build/fuzz) and
# their short runs under `ctest -L fuzz`, when configured with -DKIVO_FUZZ=ON; tools/test.sh
# does so for its sanitizer build. A longer run of one target: tools/fuzz.sh run TARGET.
option(KIVO_FUZZ "Build the fuzz targets with clang 16 and register their short runs" OFF)
set(KIVO_FUZZ_JOBS 4 CACHE STRING "parallel compile jobs of the fuzz build")
if(KIVO_FUZZ)
  include(ExternalProject)
  set(KIVO_FUZZ_BIN ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  ExternalProject_Add(kivo_fuzz
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
    BINARY_DIR ${KIVO_FUZZ_BIN}
    CMAKE_GENERATOR Ninja
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${KIVO_FUZZ_BIN} -j ${KIVO_FUZZ_JOBS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_tests.cmake)
  kivo_add_fuzz_tests(${KIVO_FUZZ_BIN})
endif()
