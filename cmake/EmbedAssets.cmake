# Turns a list of files into byte arrays compiled into the executable, with a generated index
# so the server reads its web client from memory, never from disk. Files are named by their
# base name; two files with one name are an error.
#   embed_assets(target FILES file... [DEPENDS target...])
function(embed_assets target)
  cmake_parse_arguments(ARG "" "" "FILES;DEPENDS" ${ARGN})
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  set(out ${gen_dir}/embedded_assets.cpp)
  set(list_file ${gen_dir}/embedded_assets.list)
  set(names "")
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(name ${f} NAME)
    if(name IN_LIST names)
      message(FATAL_ERROR "Two web assets are named ${name}: ${ARG_FILES}")
    endif()
    list(APPEND names ${name})
  endforeach()
  string(REPLACE ";" "\n" lines "${ARG_FILES}")
  file(MAKE_DIRECTORY ${gen_dir})
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DLIST_FILE=${list_file} -P ${CMAKE_SOURCE_DIR}/cmake/GenerateAssets.cmake
    DEPENDS ${ARG_FILES} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/GenerateAssets.cmake ${ARG_DEPENDS}
    COMMENT "Embedding web assets")
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/server)
endfunction()
