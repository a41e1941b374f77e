# What the program's own code links with, found the same way by the program's build and by
# the fuzz build (fuzz/CMakeLists.txt): link KIVO_DEP_LIBRARIES. The services the program
# is built for (docs/net.md: the Microsoft application, the maker's service and the second
# update address) are settings here too; kivo_service_settings(SOURCE) hands them to the
# service table, the only source that reads them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(KIVO_DEPS REQUIRED IMPORTED_TARGET
  libcurl icu-uc icu-i18n libzstd libbrotlidec libbrotlienc libarchive gio-2.0)
set(KIVO_DEP_LIBRARIES
  nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB BZip2::BZip2
  LibLZMA::LibLZMA fmt::fmt PkgConfig::KIVO_DEPS Threads::Threads)

set(KIVO_MS_CLIENT_ID "00000000-0000-0000-0000-000000000000" CACHE STRING
  "Microsoft application (client) id registered for http://localhost:25585; the all-zero id means none is configured")
set(KIVO_SERVICE_BASE_URL "https://kivo.example" CACHE STRING
  "HTTPS origin of the maker's service, without a trailing slash")
set(KIVO_SECOND_UPDATE_BASE "http://update.kivo.example" CACHE STRING
  "the second address asked for the update manifest")
function(kivo_service_settings source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    "KIVO_MS_CLIENT_ID=\"${KIVO_MS_CLIENT_ID}\""
    "KIVO_SERVICE_BASE_URL=\"${KIVO_SERVICE_BASE_URL}\""
    "KIVO_SECOND_UPDATE_BASE=\"${KIVO_SECOND_UPDATE_BASE}\"")
endfunction()
