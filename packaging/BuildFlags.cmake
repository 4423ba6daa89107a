# The compiler and linker flags of a Debian package build, for TOLVENIX_DPKG_BUILDFLAGS.

# dpkg-buildflags gives the hardening (stack protector, _FORTIFY_SOURCE, relro, BIND_NOW; g++ makes PIE itself) and
# the optimisation that Debian builds with; every hardening feature unless the packager asks for other options.
find_program(TOLVENIX_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(NOT TOLVENIX_DPKG_BUILDFLAGS_PROGRAM)
  message(FATAL_ERROR "TOLVENIX_DPKG_BUILDFLAGS needs dpkg-buildflags: apt-get install dpkg-dev")
endif()
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(maint_options "hardening=+all")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${maint_options}"
    ${TOLVENIX_DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(dpkg_${kind} UNIX_COMMAND "${flags}")
endforeach()
list(JOIN dpkg_CPPFLAGS " " shown_cpp)
list(JOIN dpkg_CXXFLAGS " " shown_cxx)
list(JOIN dpkg_LDFLAGS " " shown_ld)
message(STATUS "dpkg-buildflags (${maint_options}): ${shown_cpp} ${shown_cxx}; linking: ${shown_ld}")

# The source and build directories are mapped to "." in debug information and in __builtin_FILE(), so that the
# binary and its build ID do not depend on where it was built. Paths keep their tails (./app/Main.cpp), by which
# run/ErrorLocation.cpp numbers the error locations. The last map given is tried first: the build directory,
# which may lie inside the source directory.
add_compile_options(${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS}
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
add_link_options(${dpkg_LDFLAGS})
