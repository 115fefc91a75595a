# What one install put down, kept in the build folder for its uninstall: one
# record per DESTDIR and prefix, in lines of
#   folder PATH        a folder that this install made
#   file SHA256 PATH   a file that it put down, and its content then
# with each PATH as on disk (DESTDIR included). The lines are read one by one,
# never as a CMake list: a path may hold ; or [.

include("${CMAKE_CURRENT_LIST_DIR}/quoting.cmake")

# A refusal is one line that names the fault and what to do. The caller ends
# with message(FATAL_ERROR " ${line}") at the top of its script: CMake leaves a
# text that starts with a space unwrapped, so that a command in it can be
# copied, and adds no call stack there.

# battery_watch_absolute(OUT PATH): PATH against the current folder, normalised,
# without a trailing slash.
function(battery_watch_absolute out path)
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# battery_watch_check_destdir(OUT WHAT): the refusal of a relative DESTDIR for
# WHAT (install or uninstall), or empty. The uninstall target runs in the build
# folder, where the caller's folder is not known, so a relative one could not
# name the same place for the install and its uninstall.
function(battery_watch_check_destdir out what)
  set(${out} "" PARENT_SCOPE)
  set(destdir "$ENV{DESTDIR}")
  if(destdir STREQUAL "" OR IS_ABSOLUTE "${destdir}")
    return()
  endif()
  if(what STREQUAL "install")
    battery_watch_absolute(absolute "${destdir}")
    battery_watch_quote_shell(absolute "${absolute}")
    set(instead "DESTDIR=${absolute}")
  else()
    set(instead "the absolute path that the install was given")
  endif()
  set(${out} "DESTDIR '${destdir}' is relative, and the uninstall runs in the build folder, \
so it could not find the same place: give ${instead}; nothing was ${what}ed" PARENT_SCOPE)
endfunction()

# battery_watch_check_install(OUT PREFIX): run before the install writes
# anything. The refusal, or empty, of an install to a prefix other than PREFIX,
# the configured one, whose paths the watcher, the unit, the entry and the
# script name; or to a relative DESTDIR.
function(battery_watch_check_install out configured)
  battery_watch_check_destdir(refusal install)
  set(${out} "${refusal}" PARENT_SCOPE)
  if(NOT refusal STREQUAL "")
    return()
  endif()
  battery_watch_absolute(asked "${CMAKE_INSTALL_PREFIX}")
  battery_watch_absolute(configured "${configured}")
  if(NOT asked STREQUAL configured)
    battery_watch_quote_shell(quoted "${asked}")
    set(${out} "This build is configured for the prefix '${configured}', which its \
files name: to install to '${asked}', configure a build folder with \
-DCMAKE_INSTALL_PREFIX=${quoted} and install from that one (or stage this build there with \
DESTDIR=${quoted}); nothing was installed" PARENT_SCOPE)
  endif()
endfunction()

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
# to the same place noted, and makes it with mode 755 whatever the umask: parents
# first, each with mkdir -m, so that none is ever open to other users. A folder
# that exists keeps its mode.
function(battery_watch_record_folders record dirs)
  battery_watch_read_record(text "${record}")
  set(missing "")
  foreach(dir IN LISTS dirs)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    cmake_path(SET dir NORMALIZE "${dir}")
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    set(path "")
    while(NOT dir STREQUAL "/" AND NOT EXISTS "$ENV{DESTDIR}${dir}")
      string(FIND "\n${text}" "\nfolder $ENV{DESTDIR}${dir}\n" noted)
      if(noted EQUAL -1)
        string(APPEND text "folder $ENV{DESTDIR}${dir}\n")
      endif()
      set(path "$ENV{DESTDIR}${dir}\n${path}")
      cmake_path(GET dir PARENT_PATH dir)
    endwhile()
    string(APPEND missing "${path}")
  endforeach()
  file(WRITE "${record}" "${text}")
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}")
  endif()
  while(NOT missing STREQUAL "")
    battery_watch_next_line(folder missing)
    if(NOT IS_DIRECTORY "${folder}")
      execute_process(COMMAND mkdir -m 755 -- "${folder}" RESULT_VARIABLE status
                      ERROR_VARIABLE error)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${error}")
      endif()
    endif()
  endwhile()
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

# battery_watch_path_note(BIN WATCHER MANUAL): run last, for a home install.
# Where BIN is not on PATH, says in one line that the watcher and its manual are
# found from the next login, and how to reach them now.
function(battery_watch_path_note bin watcher manual)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  string(REPLACE ":" ";" entries "$ENV{PATH}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "(.)/+$" "\\1" entry "${entry}")
    if(entry STREQUAL bin)
      return()
    endif()
  endforeach()
  message(STATUS "${bin} is not on PATH yet: battery-watch and man battery-watch are found "
                 "from your next login (Debian's ~/.profile adds it once it exists); until "
                 "then, ${watcher} runs it and man -l ${manual} shows the manual")
endfunction()
