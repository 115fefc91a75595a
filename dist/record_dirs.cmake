# Run by the install before it puts down any file: notes in ${battery_watch_record}
# each folder on the way to a destination in ${battery_watch_dirs} that does not
# exist yet, so that the uninstall removes exactly the folders the install made.
set(made "")
if(EXISTS "${battery_watch_record}")
  file(STRINGS "${battery_watch_record}" made)
endif()
foreach(dir IN LISTS battery_watch_dirs)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(SET dir NORMALIZE "${dir}")
  string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
  # Noted as install_manifest.txt notes files: without DESTDIR.
  while(NOT dir STREQUAL "/" AND NOT EXISTS "$ENV{DESTDIR}${dir}")
    list(APPEND made "${dir}")
    cmake_path(GET dir PARENT_PATH dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${battery_watch_record}" "${text}\n")
