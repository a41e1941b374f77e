# The fake Modrinth checked by an independent client: @xmcl/modrinth (npm,
# tools/crosscheck/node_modules) runs against kivo-fakemodrinth and reads what the
# launcher reads from it, and the fake's fixtures and replies type-check against that
# package's type definitions with tsc (tools/crosscheck/modrinth.test.mjs).
add_executable(kivo-fakemodrinth tools/crosscheck/modrinth_fake_tool.cpp)
target_compile_options(kivo-fakemodrinth PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-fakemodrinth PRIVATE kivo_testsupport)

find_program(KIVO_NODE node)
if(KIVO_NODE)
  add_test(NAME modrinth_crosscheck
    COMMAND ${KIVO_LOOPBACK_ONLY} ${KIVO_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/modrinth.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck)
  set_tests_properties(modrinth_crosscheck PROPERTIES LABELS services TIMEOUT 300
    ENVIRONMENT "KIVO_FAKEMODRINTH=$<TARGET_FILE:kivo-fakemodrinth>;KIVO_TESTHOST=$<TARGET_FILE:kivo-launcher-testhost>;KIVO_MODRINTH_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/tests/support/modrinth")
else()
  message(WARNING "node not found: the Modrinth cross-check is not registered")
endif()
