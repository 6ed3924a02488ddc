# launcher.cmake: writes the desktop launcher for a prefix; run at configure time and again at install time.

# A path as one argument of a launcher's Exec line: quoted when it holds a reserved character,
# with "%" doubled, then escaped as any launcher string is.
function(vorlane_exec_argument out path)
  string(REPLACE "%" "%%" argument "${path}")
  if(argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" argument "${argument}")
    set(argument "\"${argument}\"")
  endif()
  string(REPLACE "\\" "\\\\" argument "${argument}")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# Makes the variables bindir and datadir absolute under prefix, where GNUInstallDirs left them
# relative to it.
macro(vorlane_install_dirs prefix)
  foreach(dir bindir datadir)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${prefix}/${${dir}}")
    endif()
  endforeach()
endmacro()

# Writes output from template for a game installed under prefix (bindir and datadir may be
# relative to it). The game's data folder becomes its working folder, where it looks for its sounds.
function(vorlane_write_launcher template output prefix bindir datadir app_id)
  vorlane_install_dirs("${prefix}")
  vorlane_exec_argument(VORLANE_EXEC "${bindir}/lesvorlane")
  string(REPLACE "\\" "\\\\" VORLANE_PATH "${datadir}/lesvorlane")
  set(VORLANE_APP_ID "${app_id}")
  # The template's own comment lines stay in the source.
  file(READ "${template}" text)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()
