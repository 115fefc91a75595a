# The install paths as each file that names them must spell them, so that a
# prefix or a home with spaces, brackets, $ or % still starts the watcher.

# battery_watch_quote_shell(OUT PATH): one word for sh, in single quotes.
function(battery_watch_quote_shell out path)
  string(REPLACE "'" "'\\''" path "${path}")
  set(${out} "'${path}'" PARENT_SCOPE)
endfunction()

# battery_watch_quote_unit(OUT PATH): the program of a unit's Exec...= line, in
# C-style double quotes where it has a space, a quote or a backslash, with %
# (a specifier) as %%. A $ stays: systemd expands no variable in the program.
function(battery_watch_quote_unit out path)
  string(REPLACE "%" "%%" path "${path}")
  if(path MATCHES "[ \t\"'\\\\]")
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(REPLACE "'" "\\'" path "${path}")
    set(path "\"${path}\"")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# battery_watch_quote_entry_string(OUT PATH): a string value of a desktop entry
# (Icon=, TryExec=), whose only escape a path can need is \ as \\.
function(battery_watch_quote_entry_string out path)
  string(REPLACE "\\" "\\\\" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# battery_watch_quote_entry_exec(OUT PATH): the program of a desktop entry's
# Exec=. Where it holds a reserved character it goes in double quotes with ",
# `, $ and \ escaped by a backslash; % is %% everywhere. The string escape comes
# on top, as a reader undoes it first: each of those backslashes is doubled.
function(battery_watch_quote_entry_exec out path)
  if(path MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
    foreach(reserved "\\" "\"" "`" "$")
      string(REPLACE "${reserved}" "\\${reserved}" path "${path}")
    endforeach()
    set(path "\"${path}\"")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  battery_watch_quote_entry_string(path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# battery_watch_quote_manual(OUT PATH): a path in the manual's text, where a
# line may break after any slash and every 16 characters within a long name
# (\:), with its backslashes, hyphens and double quotes escaped for troff.
function(battery_watch_quote_manual out path)
  string(ASCII 1 mark)
  string(REPEAT "[^/]" 16 long_name)
  string(REGEX REPLACE "(${long_name})" "\\1${mark}" path "${path}")
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  string(REPLACE "\"" "\\(dq" path "${path}")
  string(REPLACE "/" "/${mark}" path "${path}")
  string(REPLACE "${mark}" "\\:" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
