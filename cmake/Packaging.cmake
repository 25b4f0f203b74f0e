# cpack -G DEB: one Debian package per install component.
#   report   kalvoren-report  the command line and its manual; no Qt
#   desktop  kalvoren         the desktop program, its manual, desktop entry,
#                             icons and AppStream metainfo
#   dev      libkalvoren-dev  the library, its headers, CMake and pkg-config
#                             files
# A component joins with one kalvoren_deb_package() call below; its files
# with install(... COMPONENT name).
set(KALVOREN_MAINTAINER "The Kalvoren developers <kalvoren@users.noreply.github.com>")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kalvoren")
set(CPACK_PACKAGE_VENDOR "The Kalvoren developers")
set(CPACK_PACKAGE_CONTACT "${KALVOREN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# CPackDeb writes any summary other than its own default above each
# component's description; every package here gives its own first line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

# The dependencies on shared libraries come from dpkg-shlibdeps (package
# dpkg-dev, with file); without it, each package's list by hand.
find_program(KALVOREN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KALVOREN_FILE file)
if(KALVOREN_DPKG_SHLIBDEPS AND KALVOREN_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(kalvoren_doc_files ${PROJECT_SOURCE_DIR}/packaging/copyright)
kalvoren_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
list(APPEND kalvoren_doc_files ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

# packaging/depends.txt: the dependencies of each component, also read by
# scripts/run.sh. kalvoren_listed_depends(COMPONENT KIND VAR) appends to VAR
# the entries of that component and kind.
set(kalvoren_depends_file ${PROJECT_SOURCE_DIR}/packaging/depends.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kalvoren_depends_file})
file(STRINGS ${kalvoren_depends_file} kalvoren_depends_lines REGEX "^[a-z]")
function(kalvoren_listed_depends component kind var)
  set(entries ${${var}})
  foreach(line IN LISTS kalvoren_depends_lines)
    if(line MATCHES "^${component}[ \t]+${kind}[ \t]+(.+[^ \t])[ \t]*$")
      list(APPEND entries "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${var} ${entries} PARENT_SCOPE)
endfunction()

# kalvoren_deb_package(COMPONENT c PACKAGE name SECTION s
#                      [SHLIBS "deps without dpkg-shlibdeps"] [DEPENDS ...]
#                      [RECOMMENDS ...] [SUGGESTS ...] DESCRIPTION "summary\nbody")
# (no semicolon in the description: it would split the argument)
# The package's copyright file and changelog are installed with it.
macro(kalvoren_deb_package)
  cmake_parse_arguments(pkg "" "COMPONENT;PACKAGE;SECTION;DESCRIPTION"
                        "SHLIBS;DEPENDS;RECOMMENDS;SUGGESTS" ${ARGN})
  kalvoren_listed_depends(${pkg_COMPONENT} shlibs pkg_SHLIBS)
  kalvoren_listed_depends(${pkg_COMPONENT} depends pkg_DEPENDS)
  string(TOUPPER ${pkg_COMPONENT} pkg_upper)
  list(APPEND CPACK_COMPONENTS_ALL ${pkg_COMPONENT})
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_NAME ${pkg_PACKAGE})
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SOURCE kalvoren)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SECTION ${pkg_SECTION})
  set(CPACK_DEBIAN_${pkg_upper}_DESCRIPTION "${pkg_DESCRIPTION}")
  set(pkg_depends ${pkg_DEPENDS})
  if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS AND pkg_SHLIBS)
    list(PREPEND pkg_depends ${pkg_SHLIBS})
  endif()
  string(REPLACE ";" ", " CPACK_DEBIAN_${pkg_upper}_PACKAGE_DEPENDS "${pkg_depends}")
  string(REPLACE ";" ", " CPACK_DEBIAN_${pkg_upper}_PACKAGE_RECOMMENDS "${pkg_RECOMMENDS}")
  string(REPLACE ";" ", " CPACK_DEBIAN_${pkg_upper}_PACKAGE_SUGGESTS "${pkg_SUGGESTS}")
  install(FILES ${kalvoren_doc_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg_PACKAGE}
          COMPONENT ${pkg_COMPONENT})
endmacro()

set(kalvoren_report_about
    "kalvoren-report reads JPEG files and writes a plain-text report in Japanese
for each: the marker structure, frame header and quantization tables, JFIF,
JFXX and comments, Exif, Canon CIFF heaps and Olympus/Seiko APP12 data. It
walks each file in place without changing it and can extract the embedded
thumbnail.")

kalvoren_deb_package(
  COMPONENT report PACKAGE kalvoren-report SECTION graphics
  DESCRIPTION "JPEG structure and metadata report on the command line
${kalvoren_report_about}
.
This package holds the command-line program, for scripts and batches.")

if(KALVOREN_BUILD_APP)
  kalvoren_deb_package(
    COMPONENT desktop PACKAGE kalvoren SECTION graphics
    # kalvoren-report writes reports the view cuts short, and batches.
    SUGGESTS "kalvoren-report" "qt6-wayland"
    DESCRIPTION "JPEG structure and metadata report, desktop program
Kalvoren opens one JPEG file and shows its analysis report in Japanese: the
marker structure, frame header and quantization tables, JFIF, JFXX and
comments, Exif, Canon CIFF heaps and Olympus/Seiko APP12 data. The report is
made again at once when one of the three display levels changes. It can be
saved as Shift-JIS text and printed, and the embedded thumbnail extracted.
.
This package holds the Qt 6 desktop program.")
endif()

kalvoren_deb_package(
  COMPONENT dev PACKAGE libkalvoren-dev SECTION libdevel
  DESCRIPTION "JPEG structure and metadata analysis library, development files
${kalvoren_report_about}
.
This package holds the static library under kalvoren-report, its C++ headers,
the CMake package (find_package(Kalvoren)), a pkg-config file and the JSON
Schema of the file map.")
if(TARGET kalvoren_lib)
  # A stripped install keeps the library's symbols, not its debug information
  # (as dh_strip does): a tenth of the size.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
        --remove-section=.note --enable-deterministic-archives
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KALVOREN_LIBDIR}/$<TARGET_FILE_NAME:kalvoren_lib>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT dev)
endif()

# Every installed file must reach a package: an install() rule without a
# COMPONENT, or of a component no package takes, would be left out silently.
get_cmake_property(kalvoren_install_components COMPONENTS)
list(REMOVE_ITEM kalvoren_install_components ${CPACK_COMPONENTS_ALL})
if(kalvoren_install_components)
  message(FATAL_ERROR "install() rules of component(s) ${kalvoren_install_components} belong to "
                      "no package: give each rule a COMPONENT that a kalvoren_deb_package() "
                      "call in cmake/Packaging.cmake takes")
endif()

include(CPack)
