# ZIP cross-check: our writer against unzip, 7z and Python's zipfile, and their
# archives through our reader (tools/crosscheck/zip_check.sh). kivo-zip is the
# small front end the script and the ZIP benchmark drive.
add_executable(kivo-zip ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/zip_tool.cpp)
target_compile_options(kivo-zip PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-zip PRIVATE kivo)

add_test(NAME zip_crosscheck COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/zip_check.sh
                                     $<TARGET_FILE:kivo-zip>)
set_tests_properties(zip_crosscheck PROPERTIES LABELS zip TIMEOUT 300)
