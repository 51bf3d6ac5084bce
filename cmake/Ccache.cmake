# Compiles through ccache when it is installed, set up so that a fresh clone in another folder
# hits the cache of an earlier one:
# - base_dir turns the clone's absolute paths into relative ones before hashing;
# - hash_dir off leaves the working folder out of the hash (debug info then names the folder of
#   the first build, which only matters to a debugger);
# - the sloppiness lets the precompiled header and freshly checked-out headers (new mtimes) hit.
# The settings travel through the environment of each compile, so they need no ccache.conf.
find_program(CCACHE_PROGRAM ccache)
if(NOT CCACHE_PROGRAM)
  return()
endif()
set(VARENDA_CCACHE_LAUNCHER
    ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
set(CMAKE_C_COMPILER_LAUNCHER ${VARENDA_CCACHE_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${VARENDA_CCACHE_LAUNCHER})
# ccache needs to see the precompiled header through the preprocessor to hash it.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
