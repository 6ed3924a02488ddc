# manual.cmake: writes the manual pages for a prefix; run at configure time and again at install time.
include(${CMAKE_CURRENT_LIST_DIR}/launcher.cmake)

# A path as roff text inside a quoted macro argument: backslashes, double quotes and hyphens
# escaped, so that it prints and copies as typed.
function(vorlane_roff_path out path)
  string(REPLACE "\\" "\\e" text "${path}")
  string(REPLACE "\"" "\\(dq" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A path as one word of a shell command, single-quoted when it holds anything but plain characters.
function(vorlane_shell_word out path)
  set(word "${path}")
  if(NOT word MATCHES "^[A-Za-z0-9_./+-]+$")
    string(REPLACE "'" "'\\''" word "${word}")
    set(word "'${word}'")
  endif()
  vorlane_roff_path(word "${word}")
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

# Writes output from template for a game installed under prefix (bindir and datadir may be
# relative to it): the pages name the program, the data folder and the launcher.
function(vorlane_write_manual template output prefix bindir datadir app_id version)
  vorlane_install_dirs("${prefix}")
  vorlane_roff_path(VORLANE_GAME "${bindir}/lesvorlane")
  vorlane_roff_path(VORLANE_DATA "${datadir}/lesvorlane")
  vorlane_shell_word(VORLANE_GAME_SHELL "${bindir}/lesvorlane")
  vorlane_shell_word(VORLANE_DATA_SHELL "${datadir}/lesvorlane")
  set(VORLANE_APP_ID "${app_id}")
  set(PROJECT_VERSION "${version}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
