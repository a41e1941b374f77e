# The vanilla install cross-checked against @xmcl/installer and its diagnose functions
# (npm, tools/crosscheck/node_modules) over the fake vendor world; the same program
# serves the install benchmark (bench/install_bench.sh).
add_executable(kivo-fakeworld tools/fakeworld/fakeworld.cpp)
target_compile_options(kivo-fakeworld PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-fakeworld PRIVATE kivo_testsupport)

find_program(KIVO_NODE node)
if(KIVO_NODE)
  add_test(NAME install_crosscheck
    COMMAND ${KIVO_LOOPBACK_ONLY} ${KIVO_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/install.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck)
  set_tests_properties(install_crosscheck PROPERTIES LABELS install TIMEOUT 300
    ENVIRONMENT "KIVO_FAKEWORLD=$<TARGET_FILE:kivo-fakeworld>")
  add_test(NAME loaders_crosscheck
    COMMAND ${KIVO_LOOPBACK_ONLY} ${KIVO_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/loaders.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck)
  set_tests_properties(loaders_crosscheck PROPERTIES LABELS install TIMEOUT 300
    ENVIRONMENT "KIVO_FAKEWORLD=$<TARGET_FILE:kivo-fakeworld>")
else()
  message(WARNING "node not found: the install cross-check is not registered")
endif()
