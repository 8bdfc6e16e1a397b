# The Debian packages, by `cpack -G DEB` from a build configured with
# -DKEYSORT_DEBIAN=ON -DCMAKE_INSTALL_PREFIX=/usr: keysort (the tool, its
# manual gzipped, copyright and changelog), libkeysort0 (the shared
# library), keysort-dev (mylib's and libkeysort's headers, static libraries,
# CMake packages and pkg-config files) and libsqlite3-mod-keysort (the
# SQLite extension), each with its own copyright and changelog, as policy
# asks of every package.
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
set(keysort_debian_packages keysort keysort-dev libkeysort0)
set(keysort_debian_components keysort dev library)
if(TARGET keysort_sqlite)
  list(APPEND keysort_debian_packages libsqlite3-mod-keysort)
  list(APPEND keysort_debian_components sqlite)
endif()
list(LENGTH keysort_debian_packages package_count)
math(EXPR last_package "${package_count} - 1")
foreach(i RANGE ${last_package})
  list(GET keysort_debian_packages ${i} package)
  list(GET keysort_debian_components ${i} component)
  install(FILES packaging/copyright ${debian_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
  configure_file(packaging/lintian-overrides.in
                 ${debian_dir}/overrides/${package} @ONLY)
  if(package STREQUAL libkeysort0)
    file(APPEND ${debian_dir}/overrides/${package}
         "# The scripts are empty on purpose: without them CPack writes\n"
         "# ldconfig calls, where the ldconfig trigger does the work.\n"
         "${package}: maintainer-script-empty [postinst]\n"
         "${package}: maintainer-script-empty [postrm]\n")
  endif()
  install(FILES ${debian_dir}/overrides/${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${keysort_debian_components})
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
# libkeysort0's shlibs file, which packages built on it take their
# dependency from, and the ldconfig trigger that policy asks of a shared
# library instead of maintainer scripts.
file(WRITE ${debian_dir}/library/shlibs
     "libkeysort ${PROJECT_VERSION_MAJOR} libkeysort0 (>= ${PROJECT_VERSION})\n")
file(WRITE ${debian_dir}/library/triggers "activate-noawait ldconfig\n")
# Scripts of its own, with nothing to do, so that CPack writes none that
# call ldconfig.
foreach(script postinst postrm)
  file(WRITE ${debian_dir}/library/${script} "#!/bin/sh\nset -e\n")
endforeach()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${debian_dir}/library/shlibs ${debian_dir}/library/triggers
    ${debian_dir}/library/postinst ${debian_dir}/library/postrm)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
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
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libkeysort0 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
   "development files of keysort's libraries mylib and libkeysort
mylib is keysort's small C++ library: checked heap and stream wrappers, a
file object, a string and a printf-like formatter. libkeysort gives C and
C++ programs keysort's order: the sort key of a line and the comparison of
two. This package holds their headers, static libraries, CMake packages
(find_package(mylib), find_package(keysort)) and pkg-config files.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkeysort0)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
   "keysort's order of headwords as a C library
libkeysort gives C and C++ programs the order that keysort sorts a
dictionary's headword files in: the sort key of a line, as bytes that
memcmp orders as keysort does, and the comparison of two lines, in the
8-bit mode or UTF-8, by the default order or an alphabet.")
set(CPACK_DEBIAN_SQLITE_PACKAGE_NAME libsqlite3-mod-keysort)
set(CPACK_DEBIAN_SQLITE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SQLITE_DESCRIPTION
   "SQLite extension ordering headwords as keysort does
This extension gives SQLite keysort's order of a dictionary's headwords:
the function keysort_key(), a key that the built-in binary order sorts as
keysort does and that an index or a generated column may hold, and the
collations KEYSORT and KEYSORT_UTF8. Load it with .load or
load_extension().")
include(CPack)
