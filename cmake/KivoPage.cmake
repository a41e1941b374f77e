# The page is built by Vite into ui/dist and embedded into the binary Brotli-compressed
# by the small host tool kivo-embed. Without a page under ui/ the table is empty.
add_executable(kivo-embed tools/embed/embed_page.cpp)
target_link_libraries(kivo-embed PRIVATE PkgConfig::KIVO_DEPS)

set(KIVO_PAGE_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated/page_assets.cpp)
set(KIVO_PAGE_SOURCES ${KIVO_PAGE_GEN})
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json)
  file(GLOB_RECURSE KIVO_UI_INPUTS CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/src/*
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/public/*)
  add_custom_command(
    OUTPUT ${KIVO_PAGE_GEN}
    COMMAND npm run --silent build
    COMMAND kivo-embed ${CMAKE_CURRENT_SOURCE_DIR}/ui/dist ${KIVO_PAGE_GEN}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ui
    DEPENDS ${KIVO_UI_INPUTS} ${CMAKE_CURRENT_SOURCE_DIR}/ui/index.html
            ${CMAKE_CURRENT_SOURCE_DIR}/ui/vite.config.js
            ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json kivo-embed
    COMMENT "Building and embedding the page")
else()
  add_custom_command(
    OUTPUT ${KIVO_PAGE_GEN}
    COMMAND kivo-embed --empty ${KIVO_PAGE_GEN}
    DEPENDS kivo-embed
    COMMENT "Embedding an empty page table")
endif()
