# Read by cpack before it packs: what can only be checked or set at packing time.
cmake_policy(VERSION 3.25)

# Without dpkg-shlibdeps CPack would write a package without Depends, and a guessed list goes stale with the
# compiler (the program needs the libstdc++ of the g++ that built it), so the packing stops instead.
find_program(TOLVENIX_SHLIBDEPS dpkg-shlibdeps)
if(NOT TOLVENIX_SHLIBDEPS)
  message(FATAL_ERROR "The package's Depends come from dpkg-shlibdeps, which is missing: apt-get install dpkg-dev")
endif()

if(CPACK_PACKAGE_CONTACT STREQUAL "")
  message(FATAL_ERROR "${CPACK_TOLVENIX_NO_MAINTAINER}")
endif()

# CPack sets every time in the archives to SOURCE_DATE_EPOCH; without one from the caller, the one Package.cmake chose.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TOLVENIX_SOURCE_DATE_EPOCH}")
endif()
