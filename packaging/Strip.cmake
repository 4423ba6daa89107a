# Run by cpack on the staged files before it packs them: strips the program as dh_strip does. Plain strip, which
# CPACK_STRIP_FILES runs, keeps the .comment and .note sections that nothing reads at run time.
cmake_policy(VERSION 3.25)
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs OR NOT CPACK_TOLVENIX_STRIP)
  message(FATAL_ERROR "nothing to strip in ${CPACK_TEMPORARY_DIRECTORY}, or no strip ('${CPACK_TOLVENIX_STRIP}')")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_TOLVENIX_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
