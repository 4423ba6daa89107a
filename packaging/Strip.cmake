# Run by cpack on the staged files before it packs them: strips the program as dh_strip does. Plain strip, which
# CPACK_STRIP_FILES runs, keeps the .comment and .note sections that nothing reads at run time.
cmake_policy(VERSION 3.25)
# The staged tree may have a level per component group above the install prefix.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER programs INCLUDE REGEX "${CPACK_PACKAGING_INSTALL_PREFIX}/bin/[^/]+$")
if(NOT programs OR NOT CPACK_TOLVENIX_STRIP)
  message(FATAL_ERROR "no program to strip under ${CPACK_TEMPORARY_DIRECTORY}, or no strip ('${CPACK_TOLVENIX_STRIP}')")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_TOLVENIX_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
