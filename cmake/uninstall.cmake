# cmake -Drecords=FOLDER -Dprefix=PREFIX -P uninstall.cmake
# Undoes the install to $ENV{DESTDIR} and PREFIX that the build folder's record
# in FOLDER describes: removes each file that the install put down while its
# content is still what it put down, and keeps, in one line, one that changed;
# then removes each folder that the install made once it is empty. Nothing is
# removed recursively. Give it the install's DESTDIR, if any. A file or folder
# that cannot be removed stays in the record, for the next uninstall, and the
# uninstall fails with one line for each, saying why.
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
battery_watch_check_destdir(refusal uninstall)
if(NOT refusal STREQUAL "")
  message(FATAL_ERROR " ${refusal}")
endif()
battery_watch_record_file(record "${records}" "${prefix}")
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "Nothing to uninstall: no install to DESTDIR '$ENV{DESTDIR}' and "
                      "prefix '${prefix}' from this build folder (run the install first)")
endif()
battery_watch_read_record(rest "${record}")
set(folders "")
set(files "")
set(failures "")

# battery_watch_remove(PATH RM...): removes PATH with the command RM; sets
# removed_it, and on failure error to the reason that RM gave.
macro(battery_watch_remove path)
  execute_process(COMMAND env LC_ALL=C ${ARGN} -- "${path}" RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE error)
  if(status EQUAL 0)
    set(removed_it TRUE)
  else()
    set(removed_it FALSE)
    string(STRIP "${error}" error)
    string(REGEX REPLACE ".*: " "" error "${error}")
  endif()
endmacro()
while(NOT rest STREQUAL "")
  battery_watch_next_line(line rest)
  battery_watch_file_line("${line}" sum file)
  if(line MATCHES "^folder /")
    string(SUBSTRING "${line}" 7 -1 folder)
    string(APPEND folders "${folder}\n")
  elseif(file MATCHES "^/")
    if(IS_SYMLINK "${file}")
      message(STATUS "Kept: ${file}: changed since it was installed")
    elseif(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
      file(SHA256 "${file}" now)
      if(now STREQUAL sum)
        battery_watch_remove("${file}" rm -f)
        if(removed_it)
          message(STATUS "Removing: ${file}")
        else()
          string(APPEND failures "Cannot remove ${file}: ${error}\n")
          string(APPEND files "${line}\n")
        endif()
      else()
        message(STATUS "Kept: ${file}: changed since it was installed")
      endif()
    endif()
  endif()
endwhile()

# A folder goes only once it is empty: rmdir removes nothing else. A pass
# removes the folders that are empty; the next may then remove their parents.
set(kept "${folders}")
set(removed TRUE)
while(removed)
  set(removed FALSE)
  set(rest "${kept}")
  set(kept "")
  # Of the last pass: a folder that still holds something stays silently.
  set(folder_failures "")
  while(NOT rest STREQUAL "")
    battery_watch_next_line(folder rest)
    if(NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
      continue()
    endif()
    battery_watch_remove("${folder}" rmdir)
    if(removed_it)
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
  file(REMOVE "${record}")
else()
  string(REGEX REPLACE "([^\n]*)\n" "folder \\1\n" kept "${kept}")
  file(WRITE "${record}" "${kept}${files}")
endif()
string(APPEND failures "${folder_failures}")
if(NOT failures STREQUAL "")
  string(REGEX REPLACE "\n$" "" failures "${failures}")
  string(REPLACE "\n" "\n " failures "${failures}")
  message(FATAL_ERROR " ${failures}")
endif()
