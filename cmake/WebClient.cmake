# The dashboard. Its sources live in web/; esbuild (installed in web/node_modules by
# scripts/setup) bundles them with the build host's node into <build>/web: index.html, one
# app.js and one style.css, and the last two compressed (app.js.gz, style.css.gz, sent to
# browsers that take gzip). Those are embedded together with the static files that stay
# in server/http/assets (print pages, icon, browser-extension archive). Cross-builds run node
# on the Linux host too.
#   web_client_assets(target)

set(VARENDA_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
find_program(VARENDA_NODE node)
if(NOT VARENDA_NODE)
  message(FATAL_ERROR "node is not installed: run scripts/setup first")
endif()
if(NOT EXISTS ${VARENDA_WEB_DIR}/node_modules/esbuild/package.json
   OR NOT EXISTS ${VARENDA_WEB_DIR}/node_modules/preact/package.json)
  message(FATAL_ERROR "web/node_modules is missing or incomplete: run scripts/setup first "
                      "(it installs the dashboard's pinned npm packages)")
endif()

function(web_client_assets target)
  set(out_dir ${CMAKE_BINARY_DIR}/web)
  set(built ${out_dir}/index.html ${out_dir}/app.js ${out_dir}/style.css ${out_dir}/app.js.gz
            ${out_dir}/style.css.gz ${out_dir}/sw.js)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${VARENDA_WEB_DIR}/src/*)
  add_custom_command(
    OUTPUT ${built}
    COMMAND ${VARENDA_NODE} ${VARENDA_WEB_DIR}/build.mjs ${out_dir}
    DEPENDS ${sources} ${VARENDA_WEB_DIR}/build.mjs ${VARENDA_WEB_DIR}/package-lock.json
    COMMENT "Bundling the web dashboard"
    VERBATIM)
  add_custom_target(${target}_bundle DEPENDS ${built})

  file(GLOB static_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/http/assets/*)
  foreach(f IN LISTS static_files)
    get_filename_component(name ${f} NAME)
    if(name STREQUAL "index.html" OR name STREQUAL "app.js" OR name STREQUAL "style.css")
      message(FATAL_ERROR "server/http/assets/${name} would hide the built dashboard: remove it "
                          "(the dashboard's sources are in web/src)")
    endif()
  endforeach()
  embed_assets(${target} FILES ${built} ${static_files} DEPENDS ${target}_bundle)
endfunction()
