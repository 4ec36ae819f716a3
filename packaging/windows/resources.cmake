# Windows resources for both programs: the version every Windows file shows
# in its properties and, for the window program, the icon the Start menu, the
# taskbar and the Apps list show (TRELVANE_WINDOWS_ICON, an .ico file that
# ./package --windows draws from packaging/icons/trelvane.svg).
set(TRELVANE_WINDOWS_ICON "" CACHE FILEPATH "The window program's icon (.ico), Windows only")

string(REPLACE "." ";" trelvane_rc_parts "${PROJECT_VERSION}")
list(LENGTH trelvane_rc_parts trelvane_rc_count)
while(trelvane_rc_count LESS 4)
  list(APPEND trelvane_rc_parts 0)
  list(LENGTH trelvane_rc_parts trelvane_rc_count)
endwhile()
list(SUBLIST trelvane_rc_parts 0 4 trelvane_rc_parts)
string(REPLACE ";" "," TRELVANE_RC_VERSION "${trelvane_rc_parts}")

foreach(trelvane_rc_target trelvane trelvane-cli)
  if(NOT TARGET ${trelvane_rc_target})
    continue()
  endif()
  set(TRELVANE_RC_NAME ${trelvane_rc_target})
  set(TRELVANE_RC_ICON "")
  if(trelvane_rc_target STREQUAL "trelvane")
    set(TRELVANE_RC_DESCRIPTION "Trelvane")
    if(TRELVANE_WINDOWS_ICON)
      set(TRELVANE_RC_ICON "1 ICON \"${TRELVANE_WINDOWS_ICON}\"")
    endif()
  else()
    set(TRELVANE_RC_DESCRIPTION "Trelvane command line")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in
                 ${PROJECT_BINARY_DIR}/packaging/windows/${trelvane_rc_target}.rc @ONLY)
  target_sources(${trelvane_rc_target} PRIVATE ${PROJECT_BINARY_DIR}/packaging/windows/${trelvane_rc_target}.rc)
endforeach()
