# The set-up script skips what is in place: run against recorders of apt, dpkg and npm.
add_test(NAME setup_skips_what_is_done
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/setup_test.sh)
set_tests_properties(setup_skips_what_is_done PROPERTIES LABELS setup TIMEOUT 60)
