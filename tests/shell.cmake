# The real window under Xvfb: the launcher itself (title, size, paint, close) and the
# shell probe (the bridge end to end).
add_executable(kivo-shell-probe tools/shellprobe/probe.cpp)
target_compile_options(kivo-shell-probe PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-shell-probe PRIVATE kivo)

add_test(NAME shell_window
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/window_test.sh ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(shell_window PROPERTIES LABELS shell TIMEOUT 180)

# The real page in headless Chromium against the real commands through the test host.
find_program(KIVO_NODE node)
if(KIVO_NODE AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json)
  add_test(NAME shell_serve
    COMMAND ${KIVO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/serve_test.mjs ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(shell_serve PROPERTIES LABELS shell TIMEOUT 120)
endif()

# Pictures of the frame, default and light, at two sizes, from Chromium and from the real
# window; fails on a blank picture or one without the frame.
if(KIVO_NODE AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json)
  add_test(NAME frame_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/frame_screenshots.sh
            ${CMAKE_CURRENT_BINARY_DIR}/frame_screenshots ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(frame_screenshots PROPERTIES LABELS shell TIMEOUT 240)
endif()

# The first frames of a window: when it is mapped, when the page has painted, the colours
# shown until then (window_test.sh, bench/window_startup.sh).
pkg_check_modules(KIVO_XDAMAGE REQUIRED IMPORTED_TARGET x11 xdamage)
add_executable(kivo-paint-watch tools/paintwatch/paint_watch.cpp)
target_compile_options(kivo-paint-watch PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-paint-watch PRIVATE PkgConfig::KIVO_XDAMAGE)

# The start-up benchmark's yardstick (bench/window_startup.sh): a bare GTK + WebKit window.
add_executable(kivo-bare-window tools/barewindow/bare_window.cpp)
target_compile_options(kivo-bare-window PRIVATE ${KIVO_WARNINGS})
target_link_libraries(kivo-bare-window PRIVATE PkgConfig::KIVO_GUI)
