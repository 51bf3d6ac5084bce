# What the Windows build takes instead of the Linux system libraries.

# nlohmann-json is header-only. Its headers are copied out of the Linux include folder so that
# the cross compiler never sees /usr/include itself.
find_path(VARENDA_NLOHMANN_HOST_INCLUDE nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT VARENDA_NLOHMANN_HOST_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/setup first")
endif()
set(VARENDA_NLOHMANN_COPY ${CMAKE_BINARY_DIR}/host_headers)
file(COPY ${VARENDA_NLOHMANN_HOST_INCLUDE}/nlohmann DESTINATION ${VARENDA_NLOHMANN_COPY})
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${VARENDA_NLOHMANN_COPY})

# SQLite is compiled in from the pinned amalgamation that scripts/setup --windows fetches.
set(VARENDA_SQLITE_DIR ${CMAKE_SOURCE_DIR}/third_party/sqlite)
if(NOT EXISTS ${VARENDA_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "third_party/sqlite/sqlite3.c is missing: run scripts/setup --windows first")
endif()
add_library(sqlite3_amalgamation STATIC ${VARENDA_SQLITE_DIR}/sqlite3.c)
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC ${VARENDA_SQLITE_DIR})
target_compile_definitions(sqlite3_amalgamation PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_COLUMN_METADATA SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_FOREIGN_KEYS=0)
set_target_properties(sqlite3_amalgamation PROPERTIES C_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")

# Gives the executable a version resource: /api/version reads the file version from it.
function(add_windows_version_resource target)
  set(rc ${CMAKE_BINARY_DIR}/generated/version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# libxlsxwriter is compiled in from the Debian source package that scripts/setup --windows
# unpacks, with its own bundled minizip, tmpfileplus and md5, against MinGW's static zlib.
set(VARENDA_XLSXWRITER_DIR ${CMAKE_SOURCE_DIR}/third_party/xlsxwriter)
if(NOT EXISTS ${VARENDA_XLSXWRITER_DIR}/include/xlsxwriter.h)
  message(FATAL_ERROR "third_party/xlsxwriter is missing: run scripts/setup --windows first")
endif()
file(GLOB VARENDA_XLSXWRITER_SOURCES ${VARENDA_XLSXWRITER_DIR}/src/*.c)
list(APPEND VARENDA_XLSXWRITER_SOURCES
     ${VARENDA_XLSXWRITER_DIR}/third_party/minizip/ioapi.c
     ${VARENDA_XLSXWRITER_DIR}/third_party/minizip/zip.c
     ${VARENDA_XLSXWRITER_DIR}/third_party/tmpfileplus/tmpfileplus.c
     ${VARENDA_XLSXWRITER_DIR}/third_party/md5/md5.c)
add_library(xlsxwriter_static STATIC ${VARENDA_XLSXWRITER_SOURCES})
target_include_directories(xlsxwriter_static SYSTEM PUBLIC ${VARENDA_XLSXWRITER_DIR}/include)
target_compile_definitions(xlsxwriter_static PRIVATE NOCRYPT NOUNCRYPT)
target_compile_options(xlsxwriter_static PRIVATE -w)
target_link_libraries(xlsxwriter_static PUBLIC ZLIB::ZLIB)
set_target_properties(xlsxwriter_static PROPERTIES C_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
add_library(Varenda::xlsxwriter ALIAS xlsxwriter_static)
