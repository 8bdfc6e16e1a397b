# The Debian packages, by `cpack -G DEB` from a build configured with
# -DKEYSORT_DEBIAN=ON -DCMAKE_INSTALL_PREFIX=/usr: keysort (the tool, its
# manual gzipped, copyright and changelog) and keysort-dev (mylib's headers,
# static library, CMake package and pkg-config file), each with its own
# copyright and changelog, as policy asks of every package.
find_program(KEYSORT_GZIP gzip REQUIRED)
set(debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)

# gzip -n: no name or time inside, so that the package is the same bytes
# from the same sources.
function(keysort_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${KEYSORT_GZIP} -9nc ${source} > ${target}
    DEPENDS ${source} VERBATIM)
endfunction()

configure_file(packaging/changelog.in ${debian_dir}/changelog @ONLY)
keysort_gzip(${CMAKE_CURRENT_BINARY_DIR}/keysort.1 ${debian_dir}/keysort.1.gz)
keysort_gzip(${debian_dir}/changelog ${debian_dir}/changelog.Debian.gz)
add_custom_target(keysort_debian_files ALL
  DEPENDS ${debian_dir}/keysort.1.gz ${debian_dir}/changelog.Debian.gz)

install(FILES ${debian_dir}/keysort.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT keysort)
foreach(package keysort keysort-dev)
  if(package STREQUAL keysort)
    set(component keysort)
  else()
    set(component dev)
  endif()
  install(FILES packaging/copyright ${debian_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
  configure_file(packaging/lintian-overrides.in
                 ${debian_dir}/overrides/${package} @ONLY)
  install(FILES ${debian_dir}/overrides/${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL keysort dev)
set(CPACK_PACKAGE_NAME keysort)
# Each package's description holds its own synopsis first.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "keysort maintainers <maintainers@keysort.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://keysort.invalid")
set(CPACK_DEBIAN_KEYSORT_PACKAGE_NAME keysort)
set(CPACK_DEBIAN_KEYSORT_PACKAGE_SECTION text)
set(CPACK_DEBIAN_KEYSORT_DESCRIPTION
   "sort headword files by collated key
keysort sorts the lines of a dictionary's headword file stably by the key
at the start of each line, up to an equals sign or a bracket, by an
alphabet: Russian in KOI8-R or UTF-8 by default, Ukrainian and Belarusian
by choice. It checks files for pre-commit hooks and CI, sorts them in place
keeping their attributes, merges sorted files, and sorts texts larger than
memory in runs on disk.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME keysort-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
   "development files of keysort's library mylib
mylib is keysort's small C++ library: checked heap and stream wrappers, a
file object, a string and a printf-like formatter. This package holds its
headers, its static library, its CMake package (find_package(mylib)) and
its pkg-config file.")
include(CPack)
