# The sign-in fakes checked by independent clients: msmc (the Microsoft chain) and
# @xmcl/user (Yggdrasil, as ely.by speaks it) from npm run against kivo-fakeaccounts,
# and what they send is compared with what our sign-ins send to the same fakes
# (tools/crosscheck/auth.test.mjs).
add_executable(kivo-fakeaccounts tools/crosscheck/accounts_fake_tool.cpp)
target_compile_options(kivo-fakeaccounts PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-fakeaccounts PRIVATE kivo_testsupport)

find_program(KIVO_NODE node)
if(KIVO_NODE)
  add_test(NAME auth_crosscheck
    COMMAND ${KIVO_LOOPBACK_ONLY} ${KIVO_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/auth.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck)
  set_tests_properties(auth_crosscheck PROPERTIES LABELS accounts TIMEOUT 120
    ENVIRONMENT "KIVO_FAKEACCOUNTS=$<TARGET_FILE:kivo-fakeaccounts>")
else()
  message(WARNING "node not found: the sign-in cross-check is not registered")
endif()
