# Installation, per user by default (prefix ~/.local):
#   lib/norvaly/norvaly            the program; each user's config.ini goes to their ~/.config/norvaly/
#   lib/norvaly/installed          the marker that says so (a copy without it keeps config.ini beside it)
#   lib/norvaly/Help.htm
#   lib/norvaly/uninstall.sh       removes exactly what an install wrote (lists kept beside it)
#   bin/norvaly -> ../lib/norvaly/norvaly
#   share/applications/norvaly.desktop
#   share/metainfo/org.example.norvaly.metainfo.xml   (AppStream: names norvaly.desktop)
#   share/man/man1/norvaly.1
#   share/norvaly/translations/norvaly_<language>.qm
#   share/icons/hicolor/<size>/apps/norvaly.png, share/icons/hicolor/scalable/apps/norvaly.svg
# and, in the component "autostart" (part of a plain install only with NORVALY_AUTOSTART=ON), an XDG
# autostart entry: ~/.config/autostart/norvaly.desktop for a prefix inside $HOME, /etc/xdg/autostart
# otherwise. Paths inside the entries are worked out at install time, so `cmake --install --prefix`
# gives entries that point at the place actually installed to.
#
# NORVALY_PACKAGE_LAYOUT=ON is the layout of a distribution package (prefix /usr, staged with DESTDIR):
# no uninstall.sh and no file lists, as the package manager keeps those, and the autostart entry goes to
# share/norvaly/norvaly-autostart.desktop, active for no one until a user copies it to their own
# autostart folder; and /etc/xdg/norvaly/config.ini, the administrator's defaults and locks.

option(NORVALY_PACKAGE_LAYOUT "Lay the installed files out as a distribution package does" OFF)

if(NOT NORVALY_PACKAGE_LAYOUT AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME}
   AND NOT "$ENV{HOME}" STREQUAL "")
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix (per user by default)" FORCE)
endif()

option(NORVALY_AUTOSTART "Make a plain install also start Norvaly at login" OFF)
set(NORVALY_AUTOSTART_DIR "" CACHE PATH
  "Directory for the autostart entry (empty: chosen from the prefix at install time)")

set(_norvaly_res ${PROJECT_SOURCE_DIR}/app/resources)
set(_norvaly_steps ${PROJECT_SOURCE_DIR}/cmake/InstallSteps.cmake)
set(_norvaly_work ${PROJECT_BINARY_DIR}/install-entries)

install(TARGETS norvaly RUNTIME DESTINATION lib/norvaly COMPONENT Runtime)
# Tells the program it is installed: settings then go to each user's config folder, never beside it.
install(FILES ${_norvaly_res}/installed DESTINATION lib/norvaly COMPONENT Runtime)
# Help.htm sits beside the program, where its Help button looks for it.
install(FILES ${PROJECT_BINARY_DIR}/app/Help.htm DESTINATION lib/norvaly COMPONENT Runtime)
install(FILES ${PROJECT_BINARY_DIR}/app/norvaly.1 DESTINATION share/man/man1 COMPONENT Runtime)
install(FILES ${NORVALY_QM_FILES} DESTINATION share/norvaly/translations COMPONENT Runtime)
# The software centres' entry; it names the menu entry, share/applications/norvaly.desktop.
install(FILES ${PROJECT_BINARY_DIR}/app/org.example.norvaly.metainfo.xml DESTINATION share/metainfo
  COMPONENT Runtime)
if(NOT NORVALY_PACKAGE_LAYOUT)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/uninstall.sh DESTINATION lib/norvaly COMPONENT Runtime)
endif()

foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
  install(FILES ${_norvaly_res}/icons/norvaly-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME norvaly.png COMPONENT Runtime)
endforeach()
install(FILES ${_norvaly_res}/icons/norvaly.svg DESTINATION share/icons/hicolor/scalable/apps
  COMPONENT Runtime)

if(NORVALY_PACKAGE_LAYOUT)
  # The administrator's settings, every key commented out; dpkg keeps it as a conffile.
  install(FILES ${_norvaly_res}/norvaly-defaults.ini DESTINATION /etc/xdg/norvaly RENAME config.ini
    COMPONENT Runtime)
  install(CODE "
    include(\"${_norvaly_steps}\")
    norvaly_install_command_link()
    norvaly_install_entry(\"${_norvaly_res}/norvaly.desktop.in\" \"${_norvaly_work}\" norvaly.desktop
      \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
    norvaly_install_entry(\"${_norvaly_res}/norvaly-autostart.desktop.in\" \"${_norvaly_work}/autostart\"
      norvaly-autostart.desktop \"\${CMAKE_INSTALL_PREFIX}/share/norvaly\")
  " COMPONENT Runtime)
  return()
endif()

install(CODE "
  include(\"${_norvaly_steps}\")
  norvaly_install_command_link()
  norvaly_install_entry(\"${_norvaly_res}/norvaly.desktop.in\" \"${_norvaly_work}\" norvaly.desktop
    \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
  norvaly_write_file_list()
" COMPONENT Runtime)

if(NORVALY_AUTOSTART)
  set(_norvaly_autostart_all "")
else()
  set(_norvaly_autostart_all EXCLUDE_FROM_ALL)
endif()
install(CODE "
  include(\"${_norvaly_steps}\")
  norvaly_autostart_dir(dir \"${NORVALY_AUTOSTART_DIR}\")
  norvaly_install_entry(\"${_norvaly_res}/norvaly-autostart.desktop.in\" \"${_norvaly_work}/autostart\"
    norvaly.desktop \"\${dir}\")
  norvaly_write_file_list()
" COMPONENT autostart ${_norvaly_autostart_all})

# Removes what the last install to this prefix wrote; config.ini stays.
add_custom_target(uninstall
  COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/uninstall.sh ${CMAKE_INSTALL_PREFIX}
  COMMENT "Removing Norvaly from ${CMAKE_INSTALL_PREFIX}"
  VERBATIM)
