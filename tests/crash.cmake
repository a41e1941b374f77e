# The program the crash tests kill at random moments (tools/crashwriter): it writes the
# settings, an instance.json, servers.dat, a version document and a download in a loop.
add_executable(kivo-crash-writer tools/crashwriter/crash_writer.cpp)
target_compile_options(kivo-crash-writer PRIVATE ${KIVO_WARNINGS})
target_include_directories(kivo-crash-writer PRIVATE tests)
target_link_libraries(kivo-crash-writer PRIVATE kivo)
if(TARGET test_crash)
  add_dependencies(test_crash kivo-crash-writer)
endif()
