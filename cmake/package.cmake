# The Debian package of the three programs and their manual pages: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbftools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dbftools")
set(CPACK_PACKAGE_CONTACT "dbftools maintainers <maintainers@dbftools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, check, repair and compare dBase and Clipper data files")
set(CPACK_PACKAGE_DESCRIPTION
    "tabshape lists the structure of a DBF table, scrubtab checks a table for damage and repairs bad\n\
deletion markers and a wrong record count in place, and pairscan compares the DBF tables and MEM\n\
memory-variable files of two directories of an application.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
