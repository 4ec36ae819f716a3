# Install rules and the Debian package (CPack); ./package drives them.
#
# The installed layout keeps the program's folder: both programs and the
# user's guide in <prefix>/lib/trelvane, where the programs look for their
# templates. The templates themselves are Debian configuration files in
# <sysconfdir>/trelvane, reached through one link each from the program's
# folder: a shop's hand edits survive upgrades, and dpkg asks before it
# replaces an edited one.

include(GNUInstallDirs)

option(TRELVANE_PACKAGE "Building the package: every packaging tool must be there" OFF)
set(TRELVANE_APP_ID "com.trelvane.Trelvane" CACHE STRING
    "Desktop entry, AppStream and icon name (a reverse domain name)")
set(TRELVANE_MAINTAINER "Trelvane <packages@trelvane.invalid>" CACHE STRING
    "The package's maintainer, as the Debian control file and changelog name it")
set(TRELVANE_SCREENSHOT_URL "https://trelvane.invalid/screenshots/main-window.png" CACHE STRING
    "Where software centres fetch the main window's screenshot (packaging/screenshots/)")

set(trelvane_templates
  kavrel.h kavrel.f fanuc.h fanuc.f mitsubishi.h mitsubishi.f
  siemens.h siemens.f userdef.h userdef.f)
set(trelvane_app_dir lib/trelvane)
set(TRELVANE_FULL_APP_FOLDER ${CMAKE_INSTALL_PREFIX}/${trelvane_app_dir})
set(TRELVANE_FULL_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
set(trelvane_conf_dir ${TRELVANE_FULL_SYSCONFDIR}/trelvane)
set(trelvane_pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(trelvane_pkg_gen ${PROJECT_BINARY_DIR}/packaging)
set(trelvane_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/trelvane)
if(TRELVANE_PACKAGE AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The package installs under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
if(TRELVANE_PACKAGE AND NOT TRELVANE_GUI)
  message(FATAL_ERROR "The package holds the window: configure with -DTRELVANE_GUI=ON")
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The date and commit the package is built from, for its changelog, manual
# pages and AppStream release: the last commit's, so a rebuild of the same
# commit gives the same files.
find_package(Git QUIET)
set(TRELVANE_COMMIT "unknown")
set(trelvane_epoch "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct%n%h
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE trelvane_git RESULT_VARIABLE trelvane_git_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(trelvane_git_status EQUAL 0)
    string(REPLACE "\n" ";" trelvane_git "${trelvane_git}")
    list(GET trelvane_git 0 trelvane_epoch)
    list(GET trelvane_git 1 TRELVANE_COMMIT)
  endif()
endif()
set(trelvane_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(trelvane_epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${trelvane_epoch})
endif()
string(TIMESTAMP TRELVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TRELVANE_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${trelvane_saved_epoch}")

# Files filled in with the version, names and paths of this build.
foreach(pair
    "trelvane.desktop.in;${TRELVANE_APP_ID}.desktop"
    "trelvane.metainfo.xml.in;${TRELVANE_APP_ID}.metainfo.xml"
    "trelvane.1.in;trelvane.1"
    "trelvane-cli.1.in;trelvane-cli.1"
    "changelog.in;changelog")
  list(GET pair 0 trelvane_in)
  list(GET pair 1 trelvane_out)
  configure_file(${trelvane_pkg_src}/${trelvane_in} ${trelvane_pkg_gen}/${trelvane_out} @ONLY)
endforeach()

# The conffiles list makes dpkg keep a shop's edits to the templates.
set(trelvane_conffiles "")
foreach(name ${trelvane_templates})
  string(APPEND trelvane_conffiles "${trelvane_conf_dir}/${name}\n")
endforeach()
file(WRITE ${trelvane_pkg_gen}/control/conffiles "${trelvane_conffiles}")

# Links: the commands in <prefix>/bin point into the program's folder (the
# program finds that folder through its real path), and each template name
# in the program's folder points to the configuration file.
file(MAKE_DIRECTORY ${trelvane_pkg_gen}/links/bin ${trelvane_pkg_gen}/links/app)
file(RELATIVE_PATH trelvane_bin_to_app
     ${CMAKE_INSTALL_FULL_BINDIR} ${TRELVANE_FULL_APP_FOLDER})
set(trelvane_programs trelvane-cli)
if(TARGET trelvane)
  list(APPEND trelvane_programs trelvane)
endif()
foreach(program ${trelvane_programs})
  file(CREATE_LINK ${trelvane_bin_to_app}/${program} ${trelvane_pkg_gen}/links/bin/${program} SYMBOLIC)
  install(FILES ${trelvane_pkg_gen}/links/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(name ${trelvane_templates})
  file(CREATE_LINK ${trelvane_conf_dir}/${name} ${trelvane_pkg_gen}/links/app/${name} SYMBOLIC)
  install(FILES ${trelvane_pkg_gen}/links/app/${name} DESTINATION ${trelvane_app_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/templates/${name} DESTINATION ${trelvane_conf_dir})
endforeach()

install(TARGETS ${trelvane_programs} RUNTIME DESTINATION ${trelvane_app_dir})
install(FILES ${PROJECT_SOURCE_DIR}/help/trelvane-help.html DESTINATION ${trelvane_app_dir})

# What the desktop shows, when there is a window: the menu entry, the
# software centre's page, the icon.
if(TARGET trelvane)
  install(FILES ${trelvane_pkg_gen}/${TRELVANE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${trelvane_pkg_gen}/${TRELVANE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(FILES ${trelvane_pkg_src}/icons/trelvane.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
          RENAME ${TRELVANE_APP_ID}.svg)
endif()
install(FILES ${trelvane_pkg_src}/trelvane-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME trelvane-cli)
install(FILES ${trelvane_pkg_src}/copyright DESTINATION ${trelvane_doc_dir})
install(FILES ${trelvane_pkg_src}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME trelvane)

# Compressed manual pages and changelog, as Debian wants them.
set(trelvane_generated "")
foreach(name trelvane.1 trelvane-cli.1 changelog)
  add_custom_command(OUTPUT ${trelvane_pkg_gen}/${name}.gz
                     COMMAND gzip -9nc ${trelvane_pkg_gen}/${name} > ${trelvane_pkg_gen}/${name}.gz
                     DEPENDS ${trelvane_pkg_gen}/${name} VERBATIM)
  list(APPEND trelvane_generated ${trelvane_pkg_gen}/${name}.gz)
endforeach()
foreach(program ${trelvane_programs})
  install(FILES ${trelvane_pkg_gen}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${trelvane_pkg_gen}/changelog.gz DESTINATION ${trelvane_doc_dir})

# The icon in the sizes menus and panels ask for, drawn from the scalable one.
find_program(TRELVANE_RSVG_CONVERT rsvg-convert)
if(NOT TARGET trelvane)
elseif(TRELVANE_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${trelvane_pkg_gen}/icons/${size}/${TRELVANE_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${trelvane_pkg_gen}/icons/${size}
                       COMMAND ${TRELVANE_RSVG_CONVERT} -w ${size} -h ${size}
                               -o ${png} ${trelvane_pkg_src}/icons/trelvane.svg
                       DEPENDS ${trelvane_pkg_src}/icons/trelvane.svg VERBATIM)
    list(APPEND trelvane_generated ${png})
    install(FILES ${png}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
elseif(TRELVANE_PACKAGE)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) draws the icon's PNG sizes")
else()
  message(STATUS "rsvg-convert not found: the install gets the scalable icon only")
endif()
add_custom_target(trelvane_packaging_files ALL DEPENDS ${trelvane_generated})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Trelvane)
set(CPACK_PACKAGE_CONTACT ${TRELVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put a CNC controller's header and footer on part programs")
# Lines of at most 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Trelvane gets CNC part programs ready for the machine they will run on."
  "CAM posts write .tap programs with generic start and end blocks; Trelvane"
  "converts them in batches into .ncd programs with the header and footer of"
  "a Kavrel, Fanuc, Mitsubishi or Siemens controller, filled in from each"
  "program. It also rewrites the feed and spindle speed of converted programs."
  "."
  "The package holds the window (trelvane) and the command line"
  "(trelvane-cli) for scripted and very large batches. The templates in"
  "${trelvane_conf_dir} are edited by hand by the workshop and kept across"
  "upgrades.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRELVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${trelvane_pkg_gen}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
