# ctest entries for the short fuzz runs (label "fuzz"), one per fuzz/targets/*.cpp:
# each target runs for KIVO_FUZZ_SECONDS from its seeds. Included by fuzz/CMakeLists.txt
# (a build of its own) and by the main build when KIVO_FUZZ is on; BIN is the folder
# that holds the fuzz_* programs.
set(KIVO_FUZZ_SECONDS 4 CACHE STRING "seconds per fuzz target in the short runs")

function(kivo_add_fuzz_tests BIN)
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets/*.cpp)
  foreach(src ${targets})
    get_filename_component(name ${src} NAME_WE)
    # The seeds stay as they are: new inputs go into a folder of the build, and every
    # seed (the kept crashes among them) runs first.
    set(corpus ${BIN}/corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz_${name}
      COMMAND ${CMAKE_COMMAND} -E env
        ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
        UBSAN_OPTIONS=print_stacktrace=1
        ${BIN}/fuzz_${name} -max_total_time=${KIVO_FUZZ_SECONDS} -rss_limit_mb=2048
        -timeout=10 -print_final_stats=1 -artifact_prefix=${BIN}/crash-${name}-
        ${corpus} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corpus/${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endforeach()
endfunction()
