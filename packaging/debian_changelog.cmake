# Writes the Debian package's changelog, in the format of debian/changelog,
# from CHANGELOG.md: one entry per version section, newest first, its
# Added, Changed and Fixed items as lists under those names, and the
# section's date as the entry's date.
#
# cmake -DCHANGELOG=CHANGELOG.md -DPACKAGE=velmorn -DVERSION=1.0
#       "-DMAINTAINER=Name <address>" -DOUTPUT=changelog -P debian_changelog.cmake
#
# CHANGELOG.md's form: "## [VERSION] - YYYY-MM-DD" opens a version (an
# "## [Unreleased]" section is left out, as no package holds it yet),
# "### Added" (Changed, Fixed) a group, "- " an item, and lines indented
# under an item continue it. Anything else inside a version is an error,
# so that no line is silently left out of the package. The newest version
# must be the package's.

foreach(variable CHANGELOG PACKAGE VERSION MAINTAINER OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${variable}=...")
  endif()
endforeach()

# The day of the week of a date, as RFC 5322 names it (Sakamoto's method).
function(day_of_week year month day result)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${result} ${name} PARENT_SCOPE)
endfunction()

# "YYYY-MM-DD" as "Thu, 24 Dec 2026 00:00:00 +0000".
function(changelog_date iso result)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "${CHANGELOG}: the date '${iso}' is not YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")  # without the leading zero
  math(EXPR day "${CMAKE_MATCH_3}")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "${CHANGELOG}: the date '${iso}' is not a date")
  endif()
  day_of_week(${year} ${month} ${day} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET months ${index} month_name)
  set(${result} "${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# CMake lists split at ";" and do not split inside "[...]"; the text is
# carried with these characters replaced and given back at the end.
set(semicolon_mark "@VELMORN_SEMICOLON@")
set(open_mark "@VELMORN_OPEN@")
set(close_mark "@VELMORN_CLOSE@")

# The words of an item wrapped into the lines of a Debian changelog entry
# (at most 80 columns): "    - " before the first line, six spaces before
# the rest.
function(wrap_item text result)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(lines "")
  set(line "    -")
  set(line_has_word OFF)
  foreach(word IN LISTS words)
    if(word STREQUAL "")
      continue()
    endif()
    # The marks stand for one character each.
    string(REPLACE "${semicolon_mark}" ";" plain "${word}")
    string(REPLACE "${open_mark}" "[" plain "${plain}")
    string(REPLACE "${close_mark}" "]" plain "${plain}")
    string(LENGTH "${plain}" word_length)
    string(REPLACE "${semicolon_mark}" ";" plain_line "${line}")
    string(REPLACE "${open_mark}" "[" plain_line "${plain_line}")
    string(REPLACE "${close_mark}" "]" plain_line "${plain_line}")
    string(LENGTH "${plain_line}" line_length)
    math(EXPR new_length "${line_length} + 1 + ${word_length}")
    if(line_has_word AND new_length GREATER 79)
      string(APPEND lines "${line}\n")
      set(line "     ")
    endif()
    string(APPEND line " ${word}")
    set(line_has_word ON)
  endforeach()
  string(APPEND lines "${line}\n")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

file(READ "${CHANGELOG}" markdown)
string(REPLACE ";" "${semicolon_mark}" markdown "${markdown}")
string(REPLACE "[" "${open_mark}" markdown "${markdown}")
string(REPLACE "]" "${close_mark}" markdown "${markdown}")
# Code spans read as plain words in a text changelog.
string(REPLACE "`" "" markdown "${markdown}")
string(REPLACE "\r" "" markdown "${markdown}")
string(REPLACE "\n" ";" lines "${markdown}")

set(entries "")
set(versions "")
set(in_version OFF)
set(skipping OFF)
set(group "")
set(item "")
set(entry_body "")
set(entry_head "")
set(entry_date "")
set(line_number 0)

# Closes the item being read, if any, into the entry's body.
macro(finish_item)
  if(NOT item STREQUAL "")
    wrap_item("${item}" wrapped)
    string(APPEND entry_body "${wrapped}")
    set(item "")
  endif()
endmacro()

# Closes the version being read, if any, into the entries.
macro(finish_version)
  finish_item()
  if(in_version)
    if(entry_body STREQUAL "")
      message(FATAL_ERROR "${CHANGELOG}: version ${entry_version} lists no change")
    endif()
    string(APPEND entries "${entry_head}\n\n${entry_body}\n -- ${MAINTAINER}  ${entry_date}\n\n")
  endif()
  set(in_version OFF)
  set(entry_body "")
endmacro()

foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  set(version_pattern "^## ${open_mark}([^ ]+)${close_mark} - ([0-9-]+)[ \t]*$")
  if(line MATCHES "^## ")
    finish_version()
    set(skipping OFF)
    set(group "")
    if(line MATCHES "^## ${open_mark}Unreleased${close_mark}[ \t]*$")
      set(skipping ON)
    elseif(line MATCHES "${version_pattern}")
      set(entry_version "${CMAKE_MATCH_1}")
      changelog_date("${CMAKE_MATCH_2}" entry_date)
      list(APPEND versions "${entry_version}")
      set(entry_head "${PACKAGE} (${entry_version}) unstable; urgency=medium")
      set(in_version ON)
    else()
      message(FATAL_ERROR "${CHANGELOG}:${line_number}: a version's heading is '## [VERSION] - YYYY-MM-DD'")
    endif()
  elseif(skipping OR NOT in_version)
    # The introduction above the first version, and what is not released.
  elseif(line MATCHES "^### (Added|Changed|Fixed)[ \t]*$")
    finish_item()
    # Written with its first item: an empty group is left out.
    set(group "${CMAKE_MATCH_1}")
    set(group_written OFF)
  elseif(line MATCHES "^- (.*)$")
    finish_item()
    if(group STREQUAL "")
      message(FATAL_ERROR "${CHANGELOG}:${line_number}: an item before '### Added', '### Changed' or '### Fixed'")
    endif()
    if(NOT group_written)
      string(APPEND entry_body "  * ${group}:\n")
      set(group_written ON)
    endif()
    set(item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]+([^ \t].*)$" AND NOT item STREQUAL "")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]*$")
    finish_item()
  else()
    string(REPLACE "${semicolon_mark}" ";" line "${line}")
    string(REPLACE "${open_mark}" "[" line "${line}")
    string(REPLACE "${close_mark}" "]" line "${line}")
    message(FATAL_ERROR "${CHANGELOG}:${line_number}: not a '### Added', '### Changed' or '### Fixed' heading, "
                        "a '- ' item or its continuation: ${line}")
  endif()
endforeach()
finish_version()

if(versions STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG} has no version section '## [VERSION] - YYYY-MM-DD'")
endif()
list(GET versions 0 newest)
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}'s newest version is ${newest}, the package's is ${VERSION}: "
                      "add a section '## [${VERSION}] - YYYY-MM-DD' with its changes")
endif()

string(REPLACE "${semicolon_mark}" ";" entries "${entries}")
string(REPLACE "${open_mark}" "[" entries "${entries}")
string(REPLACE "${close_mark}" "]" entries "${entries}")
# One line end after the last entry.
string(REGEX REPLACE "\n+$" "\n" entries "${entries}")
file(WRITE "${OUTPUT}" "${entries}")
