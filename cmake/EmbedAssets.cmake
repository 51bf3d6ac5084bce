# Turns every file of an asset folder into a byte array compiled into the executable, with a
# generated index so the server reads its web client from memory, never from disk.
function(embed_assets target dir)
  file(GLOB asset_files CONFIGURE_DEPENDS ${dir}/*)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  set(out ${gen_dir}/embedded_assets.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DASSET_DIR=${dir} -P ${CMAKE_SOURCE_DIR}/cmake/GenerateAssets.cmake
    DEPENDS ${asset_files} ${CMAKE_SOURCE_DIR}/cmake/GenerateAssets.cmake
    COMMENT "Embedding web assets")
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/server)
endfunction()
