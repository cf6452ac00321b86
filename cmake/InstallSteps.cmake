# Steps of `cmake --install` that need the prefix of the install itself (it may be given only then, with
# --prefix): the command link, the desktop entries, and the list of installed files that uninstall.sh
# reads. Included by the install code of Install.cmake; runs in the install script's scope.
include_guard(GLOBAL)

# bin/norvaly -> ../lib/norvaly/norvaly. A relative link keeps a moved or DESTDIR-staged tree working;
# the program finds config.ini and Help.htm beside its real path, not beside the link.
function(norvaly_install_command_link)
  # The manifest, like CMake's own, names files without DESTDIR.
  set(installed "${CMAKE_INSTALL_PREFIX}/bin/norvaly")
  set(link "$ENV{DESTDIR}${installed}")
  message(STATUS "Installing: ${link} -> ../lib/norvaly/norvaly")
  get_filename_component(dir "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  if(IS_SYMLINK "${link}" OR EXISTS "${link}")
    file(REMOVE "${link}")
  endif()
  file(CREATE_LINK "../lib/norvaly/norvaly" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# A desktop entry's Exec value for one program path: quoted when it holds a reserved character, with
# the quoting escapes, "%%" for "%", then the string escape of backslashes that every value gets.
function(norvaly_exec_value out path)
  if(path MATCHES "[\n\r\t]")
    message(FATAL_ERROR "Cannot write a desktop entry for a path with control characters: ${path}")
  endif()
  set(value "${path}")
  if(value MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "%" "%%" value "${value}")
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Fills the installed command's path into TEMPLATE and installs the result as DIR/NAME. The filled-in
# copy is made under WORK in a folder of this prefix's own, so installs to other prefixes can run at once.
function(norvaly_install_entry template work name dir)
  string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(generated "${work}/${key}/${name}")
  set(command "${CMAKE_INSTALL_PREFIX}/bin/norvaly")
  norvaly_exec_value(exec "${command}")
  string(REPLACE "\\" "\\\\" tryexec "${command}")
  file(READ "${template}" text)
  string(REPLACE "@NORVALY_EXEC@" "${exec}" text "${text}")
  string(REPLACE "@NORVALY_TRYEXEC@" "${tryexec}" text "${text}")
  file(WRITE "${generated}" "${text}")
  file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${generated}")
  file(REMOVE_RECURSE "${work}/${key}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Where the autostart entry goes: the configured directory, else the user's XDG config directory for a
# prefix inside $HOME, else the system-wide one.
function(norvaly_autostart_dir out configured)
  if(NOT configured STREQUAL "")
    set(${out} "${configured}" PARENT_SCOPE)
    return()
  endif()
  set(home "$ENV{HOME}")
  set(inside_home FALSE)
  if(IS_ABSOLUTE "${home}" AND NOT home STREQUAL "/")
    cmake_path(IS_PREFIX home "${CMAKE_INSTALL_PREFIX}" NORMALIZE inside_home)
  endif()
  if(inside_home)
    set(config "$ENV{XDG_CONFIG_HOME}")
    if(NOT IS_ABSOLUTE "${config}")
      set(config "${home}/.config")
    endif()
    set(${out} "${config}/autostart" PARENT_SCOPE)
  else()
    set(${out} "/etc/xdg/autostart" PARENT_SCOPE)
  endif()
endfunction()

# Keeps the list of files this install wrote beside the program (without DESTDIR) for uninstall.sh:
# install-manifest.txt for a whole install, install-manifest-<component>.txt for one component.
function(norvaly_write_file_list)
  if(CMAKE_INSTALL_COMPONENT)
    set(name "install-manifest-${CMAKE_INSTALL_COMPONENT}.txt")
  else()
    set(name "install-manifest.txt")
  endif()
  set(installed "${CMAKE_INSTALL_PREFIX}/lib/norvaly/${name}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
  list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
  list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" text)
  message(STATUS "Installing: $ENV{DESTDIR}${installed}")
  file(WRITE "$ENV{DESTDIR}${installed}" "${text}\n")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
