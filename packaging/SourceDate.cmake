# The Debian package's one time, TOLVENIX_SOURCE_DATE_EPOCH in seconds since 1970, and where it came from.

set(TOLVENIX_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TOLVENIX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(source_date_from "SOURCE_DATE_EPOCH")
endif()

# A clone: its last commit. Only git of this tree's own .git: a tree unpacked inside another clone is no commit of it.
if(TOLVENIX_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE TOLVENIX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      set(TOLVENIX_SOURCE_DATE_EPOCH "")
    endif()
    set(source_date_from "the last commit")
  endif()
endif()

# A tarball made by git archive: the same commit's time, which it wrote into SourceDate. In a clone the file holds
# git's placeholder, no number.
if(TOLVENIX_SOURCE_DATE_EPOCH STREQUAL "")
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/SourceDate archived REGEX "^[0-9]+$")
  if(archived)
    set(TOLVENIX_SOURCE_DATE_EPOCH "${archived}")
    set(source_date_from "the commit that packaging/SourceDate names")
  endif()
endif()

# Any other copy of the sources: midnight (UTC) of the day that NEWS.md gives this version, "## 1.0.0 (2026-12-24)".
if(TOLVENIX_SOURCE_DATE_EPOCH STREQUAL "")
  string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
  file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md heading REGEX "^## ${version_pattern} \\([0-9]+-[0-9]+-[0-9]+\\)")
  if(NOT heading MATCHES "^## [^ ]+ \\(0*([0-9]+)-0*([0-9]+)-0*([0-9]+)\\)")
    message(FATAL_ERROR "The package needs a time, and this source tree has neither git nor a packaging/SourceDate "
      "from git archive, and NEWS.md has no heading '## ${PROJECT_VERSION} (YYYY-MM-DD)': add it, or set "
      "SOURCE_DATE_EPOCH")
  endif()
  # Days since 1970-01-01 of a date of the proleptic Gregorian calendar, counted from March so that the leap day is
  # the last of the year.
  set(year ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_2 LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR month_from_march "(${CMAKE_MATCH_2} + 9) % 12")
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${CMAKE_MATCH_3} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR TOLVENIX_SOURCE_DATE_EPOCH "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
  set(source_date_from "the date of ${PROJECT_VERSION} in NEWS.md")
endif()

if(NOT TOLVENIX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not '${TOLVENIX_SOURCE_DATE_EPOCH}'")
endif()
message(STATUS "The package's time: ${TOLVENIX_SOURCE_DATE_EPOCH}, from ${source_date_from}")
