# What one install put down, kept in the build folder for its uninstall: one
# record per DESTDIR and prefix, in lines of
#   folder PATH        a folder that this install made
#   file SHA256 PATH   a file that it put down, and its content then
# with each PATH as on disk (DESTDIR included). The lines are read one by one,
# never as a CMake list: a path may hold ; or [.

# battery_watch_record_file(OUT RECORDS PREFIX): the record of the install to
# $ENV{DESTDIR} and PREFIX, in the folder RECORDS.
function(battery_watch_record_file out records prefix)
  set(destdir "$ENV{DESTDIR}")
  if(destdir MATCHES "\n")
    message(FATAL_ERROR "DESTDIR holds a line break, which no record of the install can name")
  endif()
  string(REGEX REPLACE "/+$" "" destdir "${destdir}")
  string(REGEX REPLACE "/+$" "" prefix "${prefix}")
  string(SHA256 key "${destdir}\n${prefix}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${out} "${records}/${key}.txt" PARENT_SCOPE)
endfunction()

# battery_watch_read_record(OUT RECORD): the record's lines, each ending in a
# line break; empty when there is none.
function(battery_watch_read_record out record)
  set(text "")
  if(EXISTS "${record}")
    file(READ "${record}" text)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# battery_watch_next_line(LINE REST): moves the first line of REST, without its
# line break, into LINE.
macro(battery_watch_next_line line rest)
  string(FIND "${${rest}}" "\n" battery_watch_end)
  string(SUBSTRING "${${rest}}" 0 ${battery_watch_end} ${line})
  math(EXPR battery_watch_end "${battery_watch_end} + 1")
  string(SUBSTRING "${${rest}}" ${battery_watch_end} -1 ${rest})
endmacro()

# battery_watch_file_line(LINE SUM PATH): the checksum and the path of a
# record's file line, into SUM and PATH; both empty for a line of another kind.
function(battery_watch_file_line line sum path)
  set(${sum} "" PARENT_SCOPE)
  set(${path} "" PARENT_SCOPE)
  if(line MATCHES "^file ([0-9a-f]+) (.+)$")
    set(${sum} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${path} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endif()
endfunction()

# battery_watch_recorded_sum(OUT TEXT PATH): the SHA256 that the record TEXT
# holds for the file PATH, or empty.
function(battery_watch_recorded_sum out text path)
  set(${out} "" PARENT_SCOPE)
  while(NOT text STREQUAL "")
    battery_watch_next_line(line text)
    battery_watch_file_line("${line}" sum recorded)
    if(NOT recorded STREQUAL "" AND recorded STREQUAL path)
      set(${out} "${sum}" PARENT_SCOPE)
    endif()
  endwhile()
endfunction()

# battery_watch_install_entry(SOURCE DIR RECORD): installs the autostart entry
# SOURCE into DIR (below the prefix unless absolute) where the file there is
# missing, the same, or still as this install put it down; keeps anything else,
# with one line on why the session then does not start the watcher from ours.
function(battery_watch_install_entry source dir record)
  set(absolute FALSE)
  if(IS_ABSOLUTE "${dir}")
    set(absolute TRUE)
  else()
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  get_filename_component(name "${source}" NAME)
  set(target "$ENV{DESTDIR}${dir}/${name}")
  set(reason "")
  if(IS_SYMLINK "${target}")
    set(reason "this install did not put it down")
  elseif(EXISTS "${target}")
    file(SHA256 "${source}" new)
    file(SHA256 "${target}" old)
    battery_watch_read_record(text "${record}")
    battery_watch_recorded_sum(recorded "${text}" "${target}")
    if(recorded STREQUAL "" AND NOT old STREQUAL new)
      set(reason "this install did not put it down")
    elseif(NOT recorded STREQUAL "" AND NOT old STREQUAL recorded AND NOT old STREQUAL new)
      set(reason "it changed since it was installed")
    endif()
  endif()
  if(NOT reason STREQUAL "")
    set(hidden "")
    if(EXISTS "${target}")
      file(STRINGS "${target}" hidden REGEX "^Hidden=true$")
    endif()
    if(hidden)
      set(effect "it has Hidden=true, so the session does not start the watcher from it")
    else()
      set(effect "the session runs what it says instead of this install's entry")
    endif()
    message(STATUS "Kept: ${target}: ${reason}; ${effect}")
    return()
  endif()
  if(absolute)
    list(APPEND CMAKE_ABSOLUTE_DESTINATION_FILES "${dir}/${name}")
    set(CMAKE_ABSOLUTE_DESTINATION_FILES "${CMAKE_ABSOLUTE_DESTINATION_FILES}" PARENT_SCOPE)
  endif()
  file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${source}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# battery_watch_record_folders(RECORD DIRS): run before the install puts down any
# file. Notes in RECORD each folder on the way to one of DIRS (below the prefix
# unless absolute) that does not exist yet, beside those that an earlier install
# to the same place noted.
function(battery_watch_record_folders record dirs)
  battery_watch_read_record(text "${record}")
  foreach(dir IN LISTS dirs)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    cmake_path(SET dir NORMALIZE "${dir}")
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    while(NOT dir STREQUAL "/" AND NOT EXISTS "$ENV{DESTDIR}${dir}")
      string(FIND "\n${text}" "\nfolder $ENV{DESTDIR}${dir}\n" noted)
      if(noted EQUAL -1)
        string(APPEND text "folder $ENV{DESTDIR}${dir}\n")
      endif()
      cmake_path(GET dir PARENT_PATH dir)
    endwhile()
  endforeach()
  file(WRITE "${record}" "${text}")
endfunction()

# battery_watch_record_files(RECORD): run once every file is down. Notes in
# RECORD the checksum of each file that this run put down (the install's
# manifest), in place of what an earlier install noted for it.
function(battery_watch_record_files record)
  set(installed "\n")
  set(lines "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(file "$ENV{DESTDIR}${file}")
    string(APPEND installed "${file}\n")
    if(EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
      file(SHA256 "${file}" sum)
      string(APPEND lines "file ${sum} ${file}\n")
    endif()
  endforeach()
  battery_watch_read_record(rest "${record}")
  set(text "")
  while(NOT rest STREQUAL "")
    battery_watch_next_line(line rest)
    battery_watch_file_line("${line}" sum file)
    if(NOT file STREQUAL "")
      string(FIND "${installed}" "\n${file}\n" again)
      if(NOT again EQUAL -1)
        continue()
      endif()
    endif()
    string(APPEND text "${line}\n")
  endwhile()
  file(WRITE "${record}" "${text}${lines}")
endfunction()
