# The HTTP library changes its classes (Request, the clients) when its OpenSSL support is on,
# which the HTTPS client needs on this platform. Every file that includes the library must see it
# the same way, or two layouts of one class meet at link time. The definition goes to exactly
# those files, so turning it on rebuilds them alone. Windows builds without OpenSSL (its HTTPS
# client is WinHTTP) and needs nothing.
function(varenda_use_httplib_tls)
  if(WIN32)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]httplib\\.h[>\"]")
    if(includes)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT)
    endif()
  endforeach()
endfunction()
