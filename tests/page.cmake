# The page's own tests (ui/test): node --test for the pure modules and the store, the
# start-up in Debian's Chromium through playwright-core, single views in the view
# harness against the real test host, and the page's contract against the test host's
# command table (test/contract.test.js). `npm test` builds the page and the harness
# first. Needs ui/node_modules (tools/setup.sh runs npm ci there).
find_program(KIVO_NPM npm)
find_program(KIVO_CHROMIUM NAMES chromium chromium-browser)
if(NOT KIVO_CHROMIUM)
  # The browser part then fails with a message saying what is missing.
  set(KIVO_CHROMIUM /usr/bin/chromium)
endif()
# The fake online services of the native tests as one program, behind the test host for
# the views that sign in and search (ui/test/support/fake-services.js) and for the
# screenshot scenes.
add_executable(kivo-fakeservices tools/fakeservices/fake_services_tool.cpp)
target_compile_options(kivo-fakeservices PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-fakeservices PRIVATE kivo_testsupport)
if(KIVO_NPM AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json)
  add_test(NAME page COMMAND ${KIVO_NPM} --silent test WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  set_tests_properties(page PROPERTIES LABELS page TIMEOUT 300 ENVIRONMENT
    "KIVO_CHROMIUM=${KIVO_CHROMIUM};KIVO_TESTHOST=${CMAKE_CURRENT_BINARY_DIR}/kivo-launcher-testhost;KIVO_FAKESERVICES=$<TARGET_FILE:kivo-fakeservices>")
else()
  message(WARNING "npm not found: the page tests are not registered")
endif()
