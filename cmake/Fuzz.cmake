# The fuzzing build (build/fuzz, scripts/fuzz): clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer. Every object gets the coverage hooks the fuzzer steers by
# (fuzzer-no-link); only the targets in fuzz/ link the fuzzer's own main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VARENDA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                      "-DCMAKE_C_COMPILER=clang")
endif()
if(VARENDA_SANITIZE)
  message(FATAL_ERROR "VARENDA_FUZZ brings its own sanitizers: leave VARENDA_SANITIZE off")
endif()
# Optimised a little, as fuzzing wants many runs a second, with line tables for the reports.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Fuzz CACHE STRING "" FORCE)
endif()
set(CMAKE_CXX_FLAGS_FUZZ "-O1 -gline-tables-only")
set(CMAKE_C_FLAGS_FUZZ "-O1 -gline-tables-only")
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
