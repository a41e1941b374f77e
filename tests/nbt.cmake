# Cross-check of servers.dat and the NBT code against independent implementations:
# prismarine-nbt from npm and the JDK's DataInputStream (how the game reads the file).
# Needs tools/crosscheck/node_modules (tools/setup.sh runs npm ci there) and a JDK.
add_executable(kivo-nbt-tool tools/crosscheck/nbt_tool.cpp)
target_compile_options(kivo-nbt-tool PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-nbt-tool PRIVATE kivo)

find_program(KIVO_NODE node)
if(KIVO_NODE)
  add_test(NAME nbt_crosscheck
    COMMAND ${KIVO_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/nbt.test.js
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck)
  set_tests_properties(nbt_crosscheck PROPERTIES LABELS nbt TIMEOUT 300
    ENVIRONMENT "KIVO_NBT_TOOL=$<TARGET_FILE:kivo-nbt-tool>")
else()
  message(WARNING "node not found: the NBT cross-check is not registered")
endif()
