# Gives the tray application its icon and its manifest: common controls version 6 (themed
# controls, tooltips), the system's dots per inch without bitmap stretching, and no elevation.
function(add_windows_application_resources target)
  set(VARENDA_ICON_FILE ${CMAKE_SOURCE_DIR}/server/app/resources/varenda.ico)
  set(VARENDA_MANIFEST_FILE ${CMAKE_BINARY_DIR}/generated/varenda.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/app.manifest.in ${VARENDA_MANIFEST_FILE} @ONLY)
  set(rc ${CMAKE_BINARY_DIR}/generated/app.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/app.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                              "${VARENDA_ICON_FILE};${VARENDA_MANIFEST_FILE}")
endfunction()
