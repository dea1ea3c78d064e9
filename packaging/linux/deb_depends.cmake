# Run by CPack once the package's files are staged: the package's Depends line,
# computed by dpkg-shlibdeps from the staged program and its private library.
#
# CPack's own dpkg-shlibdeps step is not used because it also adds maintainer
# scripts that run ldconfig whenever a library sits below /usr/lib, which the
# private library folder (reached through the program's run path) never needs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
# Absolute paths: dpkg-shlibdeps finds the DEBIAN folder only through them.
file(GLOB_RECURSE objects LIST_DIRECTORIES false "${tree}/usr/bin/*" "${tree}/usr/lib/*.so*")
# dpkg-shlibdeps wants a source package's control file, and a DEBIAN folder
# to resolve $ORIGIN in run paths; neither stays in the package.
file(MAKE_DIRECTORY "${tree}/DEBIAN" "${tree}/debian")
file(TOUCH "${tree}/debian/control")

# debian/shlibs.local comes before the symbols files, so its lines set floors
# that the symbols files get wrong or cannot know.
set(shlibs_local "")

# Debian's symbols file of libsoup 3 took over libsoup 2.4's entries with their
# 2.x versions (soup_message_headers_new@Base 2.4.0), so a program that calls
# only such functions is given `libsoup-3.0-0 (>= 2.4.0)`: a libsoup 2.4
# version, which every libsoup 3 passes and which says nothing. The floor is
# libsoup 3's own first version instead: the oldest that file gives to any
# function new in libsoup 3.
execute_process(COMMAND dpkg-query --control-path libsoup-3.0-0 symbols
                OUTPUT_VARIABLE soup_symbols OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE soup_status)
if(soup_status EQUAL 0 AND EXISTS "${soup_symbols}")
  file(STRINGS "${soup_symbols}" soup_lines REGEX "^ [^ ]+ 3\\.[0-9.]+$")
  list(TRANSFORM soup_lines REPLACE "^ [^ ]+ " "")
  list(SORT soup_lines COMPARE NATURAL)
  list(GET soup_lines 0 soup_floor)
  string(APPEND shlibs_local "libsoup-3.0 0 libsoup-3.0-0 (>= ${soup_floor})\n")
endif()

# The HTTP client restricts protocols by name (CURLOPT_PROTOCOLS_STR and
# CURLOPT_REDIR_PROTOCOLS_STR), options that libcurl has only since 7.85.0.
# The program refuses to send a request without them, so an older libcurl
# would leave it without downloads and check-ins: the package asks for 7.85.0
# where the symbols file, which sees only functions, asks for far less.
string(APPEND shlibs_local "libcurl 4 libcurl4 (>= 7.85.0)\n")
file(WRITE "${tree}/debian/shlibs.local" "${shlibs_local}")
execute_process(COMMAND dpkg-shlibdeps -O ${objects}
                WORKING_DIRECTORY "${tree}"
                OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE status)
file(REMOVE_RECURSE "${tree}/DEBIAN" "${tree}/debian")
if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${objects}:\n${errors}")
endif()
string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
