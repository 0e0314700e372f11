# Run by CPack after it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# CPack writes no Built-Using field, so this adds CPACK_DEBIAN_PACKAGE_BUILT_USING
# to the package's control file and rebuilds the package with dpkg-deb.
if(NOT CPACK_DEBIAN_PACKAGE_BUILT_USING)
  return()
endif()
find_program(PELDRA_DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${PELDRA_DPKG_DEB}" --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Built-Using:")
    # After Depends, where dpkg-gencontrol puts it.
    string(REGEX REPLACE "(\nDepends:[^\n]*\n)" "\\1Built-Using: ${CPACK_DEBIAN_PACKAGE_BUILT_USING}\n" control
           "${control}")
    if(NOT control MATCHES "\nBuilt-Using:")
      string(APPEND control "Built-Using: ${CPACK_DEBIAN_PACKAGE_BUILT_USING}\n")
    endif()
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  execute_process(COMMAND "${PELDRA_DPKG_DEB}" --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
