# What one install put down, kept in the build folder for its uninstall: for
# each DESTDIR and prefix, a record of two files named by a key of both,
#   KEY.sha256   the files that it put down and their content then, in lines
#                of "SHA256  PATH" as sha256sum writes them (sha256sum --check
#                reads it)
#   KEY.folders  the folders that it made, one a line, parents first
# with each PATH as on disk (DESTDIR included). A path holds no line break and
# no backslash (CMake's install takes one for a /), so the files are read a
# line at a time (while(rest MATCHES "^([^\n]*)\n(.*)$") takes the first off),
# never as a CMake list: a path may hold ; or [.

include("${CMAKE_CURRENT_LIST_DIR}/quoting.cmake")

# battery_watch_below_prefix(OUT DIR PREFIX): DIR below PREFIX unless absolute,
# normalised, without a trailing slash; so is a destination below the prefix.
function(battery_watch_below_prefix out dir prefix)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${prefix}" NORMALIZE)
  string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# A refusal is one line that names the fault and what to do, given to
# message(FATAL_ERROR " ${line}"): CMake leaves a text that starts with a space
# unwrapped, so that a command in it can be copied.

# battery_watch_check_destdir(OUT WHAT): the refusal, or empty, of a DESTDIR
# for WHAT (install or uninstall) that holds a backslash, or that is relative:
# the uninstall target runs in the build folder, where the caller's folder is
# not known, so a relative one could not name the same place for both.
function(battery_watch_check_destdir out what)
  set(${out} "" PARENT_SCOPE)
  set(destdir "$ENV{DESTDIR}")
  if(destdir MATCHES "\\\\")
    set(${out} "DESTDIR '${destdir}' holds a backslash, which CMake's install takes for a /: \
give it without one; nothing was ${what}ed" PARENT_SCOPE)
    return()
  endif()
  if(destdir STREQUAL "" OR IS_ABSOLUTE "${destdir}")
    return()
  endif()
  if(what STREQUAL "install")
    battery_watch_below_prefix(absolute "${destdir}" "${CMAKE_CURRENT_SOURCE_DIR}")
    battery_watch_quote_shell(absolute "${absolute}")
    set(instead "DESTDIR=${absolute}")
  else()
    set(instead "the absolute path that the install was given")
  endif()
  set(${out} "DESTDIR '${destdir}' is relative, and the uninstall runs in the build folder, \
so it could not find the same place: give ${instead}; nothing was ${what}ed" PARENT_SCOPE)
endfunction()

# battery_watch_record(OUT RECORDS PREFIX): the record of the install to
# $ENV{DESTDIR} and PREFIX in the folder RECORDS, without the files' suffixes.
function(battery_watch_record out records prefix)
  set(destdir "$ENV{DESTDIR}")
  if(destdir MATCHES "\n")
    message(FATAL_ERROR "DESTDIR holds a line break, which no record of the install can name")
  endif()
  string(REGEX REPLACE "/+$" "" destdir "${destdir}")
  battery_watch_below_prefix(prefix "${prefix}" /)
  string(SHA256 key "${destdir}\n${prefix}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${out} "${records}/${key}" PARENT_SCOPE)
endfunction()

# battery_watch_read(OUT FILE): the text of FILE, or empty where there is none.
function(battery_watch_read out file)
  set(text "")
  if(EXISTS "${file}")
    file(READ "${file}" text)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# battery_watch_parse_sum_line(LINE SUM PATH): the checksum and the path of a
# line of KEY.sha256, into SUM and PATH.
function(battery_watch_parse_sum_line line sum path)
  string(REGEX MATCH "^([0-9a-f]+)  (.*)$" line "${line}")
  set(${sum} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${path} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# battery_watch_recorded_sum(OUT RECORD PATH): the checksum that RECORD notes
# for the file PATH, or empty.
function(battery_watch_recorded_sum out record path)
  set(${out} "" PARENT_SCOPE)
  battery_watch_read(rest "${record}.sha256")
  while(rest MATCHES "^([^\n]*)\n(.*)$")
    set(line "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    battery_watch_parse_sum_line("${line}" sum recorded)
    if(recorded STREQUAL path)
      set(${out} "${sum}" PARENT_SCOPE)
    endif()
  endwhile()
endfunction()
