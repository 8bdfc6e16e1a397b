# Installs keysort with its manual and licence, mylib as a CMake package
# (find_package(mylib CONFIG), target mylib::mylib) and a pkg-config file,
# and libkeysort and its SQLite extension likewise.
include(CMakePackageConfigHelpers)

# Each file in one component: the tool (keysort) or the library's
# development files (dev), which the Debian packages take apart.
install(TARGETS keysort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT keysort)
configure_file(man/keysort.1.in ${CMAKE_CURRENT_BINARY_DIR}/keysort.1 @ONLY)
# The shell completions, where each shell looks for them.
install(FILES completions/keysort.bash RENAME keysort
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        COMPONENT keysort)
install(FILES completions/_keysort
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions
        COMPONENT keysort)
install(FILES completions/keysort.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d
        COMPONENT keysort)
if(NOT KEYSORT_DEBIAN)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keysort.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT keysort)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT keysort)
endif()

set(MYLIB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mylib)
# mylib's header and archive in folders of keysort's own, since other
# packages may have a mylib too; its CMake package and .pc file find them.
install(TARGETS mylib EXPORT mylibTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/keysort COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/keysort COMPONENT dev)
install(EXPORT mylibTargets NAMESPACE mylib:: DESTINATION ${MYLIB_CMAKE_DIR}
        COMPONENT dev)

configure_package_config_file(cmake/mylibConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/mylibConfig.cmake
  INSTALL_DESTINATION ${MYLIB_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mylibConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mylibConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/mylibConfigVersion.cmake
        DESTINATION ${MYLIB_CMAKE_DIR} COMPONENT dev)

# The .pc file finds its prefix from where it lies, so that an install with
# --prefix DIR is complete wherever DIR is.
file(RELATIVE_PATH MYLIB_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/mylib.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mylib.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mylib.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# libkeysort: the shared library with its SONAME (component library), the
# static one, the header, a CMake package (find_package(keysort),
# keysort::keysort and keysort::keysort_static) and a pkg-config file beside
# mylib's (dev); and the SQLite extension in a folder of its own (sqlite).
set(KEYSORT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/keysort)
install(TARGETS libkeysort_shared libkeysort_static EXPORT keysortTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
          NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT keysortTargets NAMESPACE keysort::
        DESTINATION ${KEYSORT_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/keysortConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/keysortConfig.cmake
  INSTALL_DESTINATION ${KEYSORT_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/keysortConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keysortConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/keysortConfigVersion.cmake
        DESTINATION ${KEYSORT_CMAKE_DIR} COMPONENT dev)
configure_file(cmake/keysort.pc.in ${CMAKE_CURRENT_BINARY_DIR}/keysort.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keysort.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
if(TARGET keysort_sqlite)
  install(TARGETS keysort_sqlite
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/keysort COMPONENT sqlite)
endif()

if(KEYSORT_DEBIAN)
  include(cmake/debian.cmake)
endif()
