# The Debian package: what it says of itself, the files Debian wants beside the program, and how CPack packs them.

# The maintainer is whoever builds the package and answers for it: this setting, else DEBFULLNAME and DEBEMAIL, which
# Debian's own tools (dch, dh_make) take the packager from. There is no default, so that no package names an address
# that nobody reads.
set(TOLVENIX_MAINTAINER "" CACHE STRING
  "Maintainer of the Debian package, as 'Name <address>'; empty: DEBFULLNAME <DEBEMAIL> from the environment")
set(TOLVENIX_PACKAGE_MAINTAINER "${TOLVENIX_MAINTAINER}")
if(TOLVENIX_PACKAGE_MAINTAINER STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(TOLVENIX_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
# The build of the package (the release preset) stops at its configure without a maintainer, before anything is
# built; any other build that cpack is run on stops there (CPackProject.cmake).
option(TOLVENIX_PACKAGE "A build of the Debian package: its configure needs the package's maintainer" OFF)
set(TOLVENIX_NO_MAINTAINER "The package names its maintainer, who answers for it: configure with \
-DTOLVENIX_MAINTAINER='Name <address>', or set DEBFULLNAME and DEBEMAIL as for Debian's own tools")
if(TOLVENIX_PACKAGE AND TOLVENIX_PACKAGE_MAINTAINER STREQUAL "")
  message(FATAL_ERROR "${TOLVENIX_NO_MAINTAINER}")
endif()
set(TOLVENIX_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package, the number after the project's version")
set(TOLVENIX_DEBIAN_VERSION "${PROJECT_VERSION}-${TOLVENIX_DEBIAN_REVISION}")

# The package's one time, never the clock, so that the same sources give the same bytes: SOURCE_DATE_EPOCH when the
# caller gives it; else the last commit's, from git in a clone, or from packaging/SourceDate, where git archive wrote
# it (export-subst in .gitattributes); else, in a copy of the sources that has neither, the date of this version in
# NEWS.md.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)
# string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH, and names days and months in English as a changelog must.
set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${TOLVENIX_SOURCE_DATE_EPOCH}")
string(TIMESTAMP TOLVENIX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
if(caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# The copyright file holds the licence's text, taken from LICENSE with each line indented as the format wants it,
# and an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" TOLVENIX_LICENSE_TEXT "${licence}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in packaging/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in packaging/changelog.Debian @ONLY)
tolvenix_gzip(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog and the lintian override mean something only in the package: a plain cmake --install leaves them out.
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME tolvenix COMPONENT debian EXCLUDE_FROM_ALL)

# cpack writes the package, and its _CPack_Packages staging, into the build directory, wherever it is run from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_GENERATOR DEB)
# One package of both components: the program's files (CMake's Unspecified) and the Debian ones.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME tolvenix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tolvenix authors")
set(CPACK_PACKAGE_CONTACT "${TOLVENIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "create, update and sort an index file of a directory's entries")
set(CPACK_PACKAGE_DESCRIPTION "tolvenix keeps an index file: a plain text file that lists the names
of one directory's entries, one per line, each padded to 12 characters
so that a description can follow it. It creates the index, appends the
entries that arrived since, and sorts its lines with a safe rewrite.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOLVENIX_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends come from dpkg-shlibdeps alone; CPackProject.cmake stops the packing where it is missing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bash completion is loaded at the first Tab by bash-completion; without it a line in ~/.bashrc must source it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/Strip.cmake)
# Handed on to those two scripts through CPackConfig.cmake, which keeps every CPACK_ variable.
set(CPACK_TOLVENIX_SOURCE_DATE_EPOCH ${TOLVENIX_SOURCE_DATE_EPOCH})
set(CPACK_TOLVENIX_STRIP ${CMAKE_STRIP})
set(CPACK_TOLVENIX_NO_MAINTAINER "${TOLVENIX_NO_MAINTAINER}")
include(CPack)
