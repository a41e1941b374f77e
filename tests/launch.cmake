# The fake game of the launch tests: a few Java classes compiled here with the JDK and
# packed as a client jar under the game's real main class names, plus a fake
# authentication agent jar. The tests find them in build/fakegame/.
find_program(KIVO_JAVAC javac)
find_program(KIVO_JAR jar)
set(KIVO_FAKEGAME_DIR ${CMAKE_CURRENT_BINARY_DIR}/fakegame)
if(KIVO_JAVAC AND KIVO_JAR AND TARGET test_launch)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/tests/launch/fakegame)
  file(GLOB_RECURSE KIVO_FAKEGAME_SOURCES CONFIGURE_DEPENDS ${src}/*.java)
  add_custom_command(
    OUTPUT ${KIVO_FAKEGAME_DIR}/client.jar ${KIVO_FAKEGAME_DIR}/agent.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KIVO_FAKEGAME_DIR}/classes
    COMMAND ${KIVO_JAVAC} -nowarn -encoding UTF-8 -d ${KIVO_FAKEGAME_DIR}/classes ${KIVO_FAKEGAME_SOURCES}
    COMMAND ${KIVO_JAR} cf ${KIVO_FAKEGAME_DIR}/client.jar -C ${KIVO_FAKEGAME_DIR}/classes .
    COMMAND ${KIVO_JAR} cfm ${KIVO_FAKEGAME_DIR}/agent.jar ${src}/agent-manifest.txt
            -C ${KIVO_FAKEGAME_DIR}/classes kivo/fakegame/FakeAgent.class
    DEPENDS ${KIVO_FAKEGAME_SOURCES} ${src}/agent-manifest.txt
    COMMENT "Fake game jars for the launch tests")
  add_custom_target(kivo-fakegame ALL DEPENDS ${KIVO_FAKEGAME_DIR}/client.jar ${KIVO_FAKEGAME_DIR}/agent.jar)
  add_dependencies(test_launch kivo-fakegame)
  if(TARGET kivo-launcher-testhost)
    add_dependencies(test_launch kivo-launcher-testhost)  # launch_game is driven through it
  endif()
  target_compile_definitions(test_launch PRIVATE KIVO_FAKEGAME_DIR="${KIVO_FAKEGAME_DIR}")
else()
  message(WARNING "javac or jar not found: the launch tests that start the fake game will fail")
endif()

# The argument vector cross-checked against @xmcl/core's generateArguments for the real
# version documents and a Fabric-like and an OptiFine-like one, for Windows and Linux
# (tools/crosscheck/launch.test.mjs; needs npm ci in tools/crosscheck).
add_executable(kivo-launch-args tools/crosscheck/launch_args_tool.cpp)
target_compile_options(kivo-launch-args PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-launch-args PRIVATE kivo)
find_program(KIVO_NODE node)
if(KIVO_NODE)
  add_test(NAME launch_crosscheck
    COMMAND ${KIVO_LOOPBACK_ONLY} ${KIVO_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck/launch.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/crosscheck)
  set_tests_properties(launch_crosscheck PROPERTIES LABELS launch TIMEOUT 300
    ENVIRONMENT "KIVO_LAUNCH_ARGS=$<TARGET_FILE:kivo-launch-args>;KIVO_TESTDATA=${KIVO_SHARED_DIR}/testdata")
else()
  message(WARNING "node not found: the launch cross-check is not registered")
endif()

# The whole road in the real window under Xvfb with the real pointer and keyboard: an
# instance created in the library, its page opened, Play; the fake game on real Java from
# a version installed from the fake vendor world; its lines in the logs tab; its play
# time recorded and shown (tools/window_road.sh).
if(KIVO_NODE AND TARGET kivo-fakegame AND TARGET kivo-fakeworld AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json)
  add_test(NAME window_road
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/window_road.sh
            ${CMAKE_CURRENT_BINARY_DIR}/window_road ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(window_road PROPERTIES LABELS shell TIMEOUT 240)
endif()
