# Every include of the product's own headers names a room by its folder ("textfile/TextFile.h", never a path with
# ".." or without a room), and only the file's own room or one below it: a path relative to the including file would
# reach past the rooms' include directories, which the compiler alone does not refuse. Run as cmake -P with SOURCE
# set to the source tree and ROOMS to the file of the rooms and those each reaches, which the build writes from the
# order in CMakeLists.txt.
include(${ROOMS})
set(problems "")
foreach(room IN LISTS rooms)
  file(GLOB files ${SOURCE}/${room}/*.cpp ${SOURCE}/${room}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]*" first "${header}")
      list(FIND below_${room} "${first}" at)
      if(NOT first STREQUAL room AND at EQUAL -1)
        string(APPEND problems "${file}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "includes that do not point down the rooms:\n${problems}")
endif()
