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
execute_process(COMMAND dpkg-shlibdeps -O ${objects}
                WORKING_DIRECTORY "${tree}"
                OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE status)
file(REMOVE_RECURSE "${tree}/DEBIAN" "${tree}/debian")
if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${objects}:\n${errors}")
endif()
string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
