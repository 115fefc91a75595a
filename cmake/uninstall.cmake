# cmake -Drecords=FOLDER -Dprefix=PREFIX -Dunit_dir=UNITS -Dentry_dir=ENTRIES
#       -P uninstall.cmake
# Undoes the install to $ENV{DESTDIR} and PREFIX that the build folder's record
# in FOLDER describes: removes each file that the install put down while its
# content is still what it put down, and keeps, in one line, one that changed;
# whatever the record lists, it touches nothing but the install's own folders
# below DESTDIR (the prefix, and UNITS and ENTRIES, where the unit and the
# autostart entry went) and the folders above them that it made, and keeps,
# in one line, anything else that the record names;
# then removes each folder that the install made once it is empty. Nothing is
# removed recursively. Give it the install's DESTDIR, if any. A file or folder
# that cannot be removed stays in the record, for the next uninstall, and the
# uninstall fails with one line for each, saying why.
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
battery_watch_check_destdir(refusal uninstall)
if(NOT refusal STREQUAL "")
  message(FATAL_ERROR " ${refusal}")
endif()
battery_watch_record(record "${records}" "${prefix}")
if(NOT EXISTS "${record}.sha256" AND NOT EXISTS "${record}.folders")
  if(EXISTS "${record}.txt")
    message(FATAL_ERROR " ${record}.txt records this install in the form of an earlier "
                        "version, which this one does not read: remove what it lists by hand")
  endif()
  message(FATAL_ERROR "Nothing to uninstall: no install to DESTDIR '$ENV{DESTDIR}' and "
                      "prefix '${prefix}' from this build folder (run the install first)")
endif()

# battery_watch_remove(ERROR PATH COMMAND...): removes PATH with COMMAND; sets
# ERROR to empty, or to the reason that COMMAND gave for failing.
function(battery_watch_remove error path)
  execute_process(COMMAND env LC_ALL=C ${ARGN} -- "${path}" RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE reason)
  if(status EQUAL 0)
    set(reason "")
  else()
    string(STRIP "${reason}" reason)
    string(REGEX REPLACE ".*: " "" reason "${reason}")
  endif()
  set(${error} "${reason}" PARENT_SCOPE)
endfunction()

# The install's own folders, as on disk: a file that it put down is below one.
cmake_path(SET destdir NORMALIZE "$ENV{DESTDIR}")
string(REGEX REPLACE "/+$" "" destdir "${destdir}")
# (each its own variable: a path may hold a ;, so never a list)
foreach(name prefix unit_dir entry_dir)
  set(own_${name} "")
  if(NOT "${${name}}" STREQUAL "")
    battery_watch_below_prefix(folder "${${name}}" /)
    string(REGEX REPLACE "/$" "" folder "${folder}")
    set(own_${name} "${destdir}${folder}")
  endif()
endforeach()
# battery_watch_own(OUT PATH FOLDER): whether PATH is below one of the
# install's own folders, or, for a FOLDER, one of them or above one of them
# (and below DESTDIR).
function(battery_watch_own out path folder)
  set(${out} FALSE PARENT_SCOPE)
  # The record spells DESTDIR as the install was given it (a trailing slash).
  cmake_path(SET path NORMALIZE "${path}")
  if(NOT destdir STREQUAL "")
    string(FIND "${path}" "${destdir}/" at)
    if(NOT at EQUAL 0)
      return()
    endif()
  endif()
  foreach(name own_prefix own_unit_dir own_entry_dir)
    set(own "${${name}}")
    if(own STREQUAL "")
      continue()
    endif()
    string(FIND "${path}" "${own}/" below)
    string(FIND "${own}/" "${path}/" above)
    if(below EQUAL 0 OR (folder AND (path STREQUAL own OR above EQUAL 0)))
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(failures "")
# The files that stay noted: those that could not be removed.
set(files "")
battery_watch_read(rest "${record}.sha256")
while(rest MATCHES "^([^\n]*)\n(.*)$")
  set(line "${CMAKE_MATCH_1}")
  set(rest "${CMAKE_MATCH_2}")
  battery_watch_parse_sum_line("${line}" sum file)
  battery_watch_own(own "${file}" FALSE)
  if(NOT own)
    message(STATUS "Kept: ${file}: the record names it, but it is outside this install's folders")
  elseif(IS_SYMLINK "${file}")
    message(STATUS "Kept: ${file}: changed since it was installed")
  elseif(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
    file(SHA256 "${file}" now)
    if(NOT now STREQUAL sum)
      message(STATUS "Kept: ${file}: changed since it was installed")
    else()
      battery_watch_remove(error "${file}" rm -f)
      if(error STREQUAL "")
        message(STATUS "Removing: ${file}")
      else()
        string(APPEND failures "Cannot remove ${file}: ${error}\n")
        string(APPEND files "${line}\n")
      endif()
    endif()
  endif()
endwhile()

# A folder goes only once it is empty: rmdir removes nothing else. A pass
# removes the folders that are empty; the next may then remove their parents.
battery_watch_read(kept "${record}.folders")
set(removed TRUE)
while(removed)
  set(removed FALSE)
  set(rest "${kept}")
  set(kept "")
  # Of the last pass: a folder that still holds something stays silently.
  set(folder_failures "")
  while(rest MATCHES "^([^\n]*)\n(.*)$")
    set(folder "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    if(NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
      continue()
    endif()
    battery_watch_own(own "${folder}" TRUE)
    if(NOT own)
      message(STATUS "Kept: ${folder}/: the record names it, but it is outside this install's folders")
      continue()
    endif()
    battery_watch_remove(error "${folder}" rmdir)
    if(error STREQUAL "")
      message(STATUS "Removing: ${folder}/")
      set(removed TRUE)
    else()
      string(APPEND kept "${folder}\n")
      # One that still holds something stays without a word, whatever rmdir
      # says (a mount point is busy before it is not empty).
      execute_process(COMMAND find "${folder}" -mindepth 1 -maxdepth 1 -print -quit
                      OUTPUT_VARIABLE entry ERROR_QUIET)
      if(entry STREQUAL "")
        string(APPEND folder_failures "Cannot remove ${folder}/: ${error}\n")
      endif()
    endif()
  endwhile()
endwhile()
# Folders that still hold something stay noted, for an uninstall after theirs,
# and so do the files that could not be removed.
if(kept STREQUAL "" AND files STREQUAL "")
  file(REMOVE "${record}.sha256" "${record}.folders")
else()
  file(WRITE "${record}.sha256" "${files}")
  file(WRITE "${record}.folders" "${kept}")
endif()
string(APPEND failures "${folder_failures}")
if(NOT failures STREQUAL "")
  string(REGEX REPLACE "\n$" "" failures "${failures}")
  string(REPLACE "\n" "\n " failures "${failures}")
  message(FATAL_ERROR " ${failures}")
endif()
