# Instance archives against unzip, 7z and Python's zipfile (tools/crosscheck/export_check.sh).
# kivo-instance-archive is the small front end the script and the export benchmark drive.
add_executable(kivo-instance-archive ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/instance_archive_tool.cpp)
target_compile_options(kivo-instance-archive PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-instance-archive PRIVATE kivo)

add_test(NAME export_crosscheck COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/export_check.sh
                                        $<TARGET_FILE:kivo-instance-archive>)
set_tests_properties(export_crosscheck PROPERTIES LABELS files TIMEOUT 300)
