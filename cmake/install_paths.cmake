# Where an install's folders are: a destination is a folder below the prefix
# unless it is absolute.

# battery_watch_below_prefix(OUT DIR PREFIX): DIR below PREFIX unless absolute,
# normalised, without a trailing slash.
function(battery_watch_below_prefix out dir prefix)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${prefix}" NORMALIZE)
  string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
