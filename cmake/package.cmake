# The packages of the three programs and their manual pages, made with cpack in the build folder:
# the Debian package (cpack -G DEB) in a native build, and in a Windows build the ZIP for Windows
# users (cpack -G ZIP), which holds its files at the top, with no directory around them.
set(CPACK_PACKAGE_NAME dbftools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dbftools")
set(CPACK_PACKAGE_CONTACT "dbftools maintainers <maintainers@dbftools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, check, repair and compare dBase and Clipper data files")
set(CPACK_PACKAGE_DESCRIPTION
    "tabshape lists the structure of a DBF table, scrubtab checks a table for damage and repairs bad\n\
deletion markers and a wrong record count in place, and pairscan compares the DBF tables and MEM\n\
memory-variable files of two directories of an application.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dbftools-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
