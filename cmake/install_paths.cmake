# Where the install puts each file, decided once for the whole build: the
# install's rules, its first step (which makes the folders), the files that
# name an installed path (the unit, the entry, the script, the manual), the
# uninstall and the tests take them from here.
#
# The folder options, which `cmake -LH` lists; empty, the default, is where
# the user manager and the session look for this prefix:
#   BATTERY_WATCH_USER_UNIT_DIR  the systemd user unit's folder
#   BATTERY_WATCH_AUTOSTART_DIR  the XDG autostart entry's folder
# Either is below the prefix unless absolute. Every other folder follows the
# GNUInstallDirs ones (CMAKE_INSTALL_BINDIR and the like).
#
# Sets, for CMakeLists.txt:
#   battery_watch_prefix, battery_watch_home_prefix
#                          the prefix and ~/.local, normalised with a trailing /
#   battery_watch_<name>_dir
#                          each destination as install() takes it: bin, data,
#                          unit, autostart, script, man, doc
#   battery_watch_folders  those destinations, each as a bracket argument, for
#                          the install's first step to make
#   battery_watch_unit_path, battery_watch_entry_path
#                          the unit's and the entry's folders, absolute
#   BATTERY_WATCH_AUTOSTART_ENTRY
#                          the entry's file name
#   BATTERY_WATCH_ICON, BATTERY_WATCH_AUTOSTART_SCRIPT, battery_watch_path,
#   battery_watch_has_battery, battery_watch_supervisor
#                          the installed files that another file names

include(${CMAKE_CURRENT_LIST_DIR}/install_record.cmake)

# battery_watch_folder_option(NAME DOC): the cache variable NAME, a folder
# (type PATH), empty unless given, with DOC for `cmake -LH`.
function(battery_watch_folder_option name doc)
  get_property(type CACHE ${name} PROPERTY TYPE)
  if(type STREQUAL "UNINITIALIZED")
    # Given as -DNAME=VALUE without a type: set(CACHE PATH) would make a
    # relative VALUE absolute from the folder cmake was started in, where it
    # is meant below the prefix.
    set_property(CACHE ${name} PROPERTY TYPE PATH)
    set_property(CACHE ${name} PROPERTY HELPSTRING "${doc}")
  else()
    set(${name} "" CACHE PATH "${doc}")
  endif()
endfunction()

battery_watch_folder_option(BATTERY_WATCH_USER_UNIT_DIR
  "Folder of the systemd user unit, below the prefix unless absolute; empty: where the user \
manager looks, share/systemd/user for ~/.local, else lib/systemd/user")
battery_watch_folder_option(BATTERY_WATCH_AUTOSTART_DIR
  "Folder of the XDG autostart entry, below the prefix unless absolute; empty: where the session \
looks, $XDG_CONFIG_HOME/autostart (~/.config/autostart) for ~/.local, /etc/xdg/autostart for /usr \
and /usr/local, else the prefix's etc/xdg/autostart")

# battery_watch_destination(NAME DIR): the destination battery_watch_NAME_dir
# is DIR, and the install's first step makes it.
set(battery_watch_folders "")
function(battery_watch_destination name dir)
  set(battery_watch_${name}_dir "${dir}" PARENT_SCOPE)
  set(battery_watch_folders "${battery_watch_folders} [==[${dir}]==]" PARENT_SCOPE)
endfunction()

# The unit and the autostart entry go where the user manager and the session
# look for this prefix: ~/.local/share/systemd/user and ~/.config/autostart
# for a prefix of ~/.local, lib/systemd/user and /etc/xdg/autostart for /usr
# and /usr/local, and lib/systemd/user and the prefix's etc/xdg/autostart
# elsewhere (a staging folder), unless the options choose others.
cmake_path(SET battery_watch_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  cmake_path(SET battery_watch_home_prefix NORMALIZE "$ENV{HOME}/.local/")
else()
  set(battery_watch_home_prefix "")
endif()
if(battery_watch_prefix STREQUAL battery_watch_home_prefix)
  set(battery_watch_unit_default ${CMAKE_INSTALL_DATADIR}/systemd/user)
  if(DEFINED ENV{XDG_CONFIG_HOME} AND IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
    set(battery_watch_autostart_default "$ENV{XDG_CONFIG_HOME}/autostart")
  else()
    set(battery_watch_autostart_default "$ENV{HOME}/.config/autostart")
  endif()
elseif(battery_watch_prefix STREQUAL "/usr/" OR battery_watch_prefix STREQUAL "/usr/local/")
  set(battery_watch_unit_default lib/systemd/user)
  set(battery_watch_autostart_default /etc/xdg/autostart)
else()
  set(battery_watch_unit_default lib/systemd/user)
  set(battery_watch_autostart_default ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
endif()
if(BATTERY_WATCH_USER_UNIT_DIR STREQUAL "")
  set(battery_watch_unit_choice ${battery_watch_unit_default})
else()
  set(battery_watch_unit_choice ${BATTERY_WATCH_USER_UNIT_DIR})
endif()
if(BATTERY_WATCH_AUTOSTART_DIR STREQUAL "")
  set(battery_watch_autostart_choice ${battery_watch_autostart_default})
else()
  set(battery_watch_autostart_choice ${BATTERY_WATCH_AUTOSTART_DIR})
endif()

# Every destination, once.
battery_watch_destination(bin "${CMAKE_INSTALL_BINDIR}")
battery_watch_destination(data "${CMAKE_INSTALL_DATADIR}/battery-watch")
battery_watch_destination(unit "${battery_watch_unit_choice}")
battery_watch_destination(autostart "${battery_watch_autostart_choice}")
battery_watch_destination(script "${CMAKE_INSTALL_LIBEXECDIR}/battery-watch")
battery_watch_destination(man "${CMAKE_INSTALL_MANDIR}/man1")
battery_watch_destination(doc "${CMAKE_INSTALL_DOCDIR}")

battery_watch_below_prefix(battery_watch_unit_path "${battery_watch_unit_dir}"
                           "${CMAKE_INSTALL_PREFIX}")
battery_watch_below_prefix(battery_watch_entry_path "${battery_watch_autostart_dir}"
                           "${CMAKE_INSTALL_PREFIX}")

# The package's entry is /etc/xdg/autostart/battery-watch.desktop, a conffile.
# Any other install whose entry goes there names it apart, so neither overwrites
# the other's; when both run at login, the supervisor's lock and its hand-over to
# the unit leave one watcher.
if(battery_watch_autostart_dir STREQUAL "/etc/xdg/autostart" AND
   NOT battery_watch_prefix STREQUAL "/usr/")
  set(BATTERY_WATCH_AUTOSTART_ENTRY battery-watch-local.desktop)
else()
  set(BATTERY_WATCH_AUTOSTART_ENTRY battery-watch.desktop)
endif()

# The installed files that another file names. The icon's path is compiled
# in, so an installed build shows it.
set(battery_watch_path ${CMAKE_INSTALL_FULL_BINDIR}/battery-watch)
set(BATTERY_WATCH_ICON "${CMAKE_INSTALL_FULL_DATADIR}/battery-watch/battery-low.png")
set(BATTERY_WATCH_AUTOSTART_SCRIPT ${CMAKE_INSTALL_FULL_LIBEXECDIR}/battery-watch/autostart)
# What the unit and the autostart script ask whether there is a battery to watch.
set(battery_watch_has_battery ${CMAKE_INSTALL_FULL_LIBEXECDIR}/battery-watch/has-battery)
set(battery_watch_supervisor ${CMAKE_INSTALL_FULL_LIBEXECDIR}/battery-watch/battery-watch-supervisor)
