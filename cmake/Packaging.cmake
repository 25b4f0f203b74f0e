# cpack -G DEB: one Debian package per install component.
#   report   kalvoren-report  the command line and its manual; no Qt
#   desktop  kalvoren         the desktop program, its manual, desktop entry,
#                             icons and AppStream metainfo
#   lib      libkalvoren1     the shared library libkalvoren.so.1
#   dev      libkalvoren-dev  its headers, the libkalvoren.so link, the static
#                             library, CMake and pkg-config files
#   python   python3-kalvoren the Python module and the Dask batch runner
# A component joins with one kalvoren_deb_package() call below; its files
# with install(... COMPONENT name).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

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
#                      [RECOMMENDS ...] [SUGGESTS ...] [CONTROL_EXTRA files...]
#                      [NO_SHLIBDEPS] DESCRIPTION "summary\nbody")
# (NO_SHLIBDEPS: the SHLIBS list is the dependency list even where
# dpkg-shlibdeps is at hand)
# (no semicolon in the description: it would split the argument)
# The package's copyright file and changelog are installed with it.
macro(kalvoren_deb_package)
  cmake_parse_arguments(pkg "NO_SHLIBDEPS" "COMPONENT;PACKAGE;SECTION;DESCRIPTION"
                        "SHLIBS;DEPENDS;RECOMMENDS;SUGGESTS;CONTROL_EXTRA" ${ARGN})
  kalvoren_listed_depends(${pkg_COMPONENT} shlibs pkg_SHLIBS)
  kalvoren_listed_depends(${pkg_COMPONENT} depends pkg_DEPENDS)
  string(TOUPPER ${pkg_COMPONENT} pkg_upper)
  list(APPEND CPACK_COMPONENTS_ALL ${pkg_COMPONENT})
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_NAME ${pkg_PACKAGE})
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SOURCE kalvoren)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SECTION ${pkg_SECTION})
  set(CPACK_DEBIAN_${pkg_upper}_DESCRIPTION "${pkg_DESCRIPTION}")
  set(pkg_depends ${pkg_DEPENDS})
  if(pkg_NO_SHLIBDEPS)
    set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SHLIBDEPS OFF)
  endif()
  if((NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS OR pkg_NO_SHLIBDEPS) AND pkg_SHLIBS)
    list(PREPEND pkg_depends ${pkg_SHLIBS})
  endif()
  if(pkg_CONTROL_EXTRA)
    set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_CONTROL_EXTRA ${pkg_CONTROL_EXTRA})
    set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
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

set(kalvoren_library_about
    "The Kalvoren library walks a JPEG file held in memory once and gives its
analysis report in Japanese (Shift-JIS or UTF-8), its file map (markers,
segments, quantization tables, Exif entries, CIFF heaps, APP12 records,
with offsets and lengths) as C++ types or JSON, and the embedded thumbnail.
It is safe on hostile input.")

# The package name carries the soname's number. Its shlibs file makes a
# program built against this release depend on it or a later one (the ABI
# policy: a release only adds to soname 1), and the ldconfig trigger
# updates the linker's cache. (CPack's own way calls ldconfig from
# maintainer scripts, which Debian no longer does; without dpkg-shlibdeps
# here, the dependencies in packaging/depends.txt are what it finds for the
# library.)
set(kalvoren_lib_package libkalvoren${KALVOREN_SOVERSION})
file(WRITE ${CMAKE_BINARY_DIR}/packaging/lib/shlibs
     "libkalvoren ${KALVOREN_SOVERSION} ${kalvoren_lib_package} (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/lib/triggers "activate-noawait ldconfig\n")
# Its symbols file, from the list the tests hold the library to: every
# symbol of soname 1 is there since the first release of the list.
file(STRINGS ${PROJECT_SOURCE_DIR}/lib/libkalvoren.symbols kalvoren_symbols REGEX "^[^#]")
set(kalvoren_symbols_file "libkalvoren.so.${KALVOREN_SOVERSION} ${kalvoren_lib_package} #MINVER#\n* Build-Depends-Package: libkalvoren-dev\n")
foreach(symbol IN LISTS kalvoren_symbols)
  string(REPLACE "@@" "@" symbol "${symbol}")
  if(NOT symbol MATCHES "@")
    set(symbol "${symbol}@${symbol}")
  endif()
  string(APPEND kalvoren_symbols_file " ${symbol} 1.2.0\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/lib/symbols "${kalvoren_symbols_file}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/lib/libkalvoren.symbols)
kalvoren_deb_package(
  COMPONENT lib PACKAGE ${kalvoren_lib_package} SECTION libs NO_SHLIBDEPS
  CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/lib/shlibs ${CMAKE_BINARY_DIR}/packaging/lib/symbols
                ${CMAKE_BINARY_DIR}/packaging/lib/triggers
  DESCRIPTION "JPEG structure and metadata analysis library
${kalvoren_library_about}
.
This package holds the shared library.")

kalvoren_deb_package(
  COMPONENT dev PACKAGE libkalvoren-dev SECTION libdevel
  DEPENDS "${kalvoren_lib_package} (= ${PROJECT_VERSION})"
  DESCRIPTION "JPEG structure and metadata analysis library, development files
${kalvoren_library_about}
.
This package holds the C++ headers (C++17 or later), the link to the shared
library, the static library, the CMake package (find_package(Kalvoren)), a
pkg-config file and the JSON Schema of the file map.")
if(TARGET kalvoren_python)
  # The extension is for one Python version (its file name says which).
  string(REPLACE "." ";" kalvoren_python_parts ${KALVOREN_PYTHON_VERSION})
  list(GET kalvoren_python_parts 0 kalvoren_python_major)
  list(GET kalvoren_python_parts 1 kalvoren_python_minor)
  math(EXPR kalvoren_python_next "${kalvoren_python_minor} + 1")
  # dpkg-shlibdeps finds libkalvoren.so.1 in the build (it belongs to no
  # installed package yet): the dependency on it is written here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
  kalvoren_deb_package(
    COMPONENT python PACKAGE python3-kalvoren SECTION python
    SHLIBS "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 11)"
    DEPENDS "${kalvoren_lib_package} (>= ${PROJECT_VERSION})"
            "python3 (>= ${KALVOREN_PYTHON_VERSION}~)"
            "python3 (<< ${kalvoren_python_major}.${kalvoren_python_next})"
    # kalvoren.batch runs on Dask's distributed scheduler.
    SUGGESTS "python3-distributed"
    DESCRIPTION "JPEG structure and metadata analysis, Python 3 module
${kalvoren_library_about}
.
This package holds the Python 3 module kalvoren (the level-free document
and the map as Python objects and dicts, the report at levels, the
thumbnail) and kalvoren.batch, which maps many files to JSON Lines over a
Dask cluster.")
endif()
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
if(TARGET kalvoren_shared AND CMAKE_STRIP)
  # The shared library stripped as dh_strip does: no .comment either.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
        --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KALVOREN_LIBDIR}/$<TARGET_FILE_NAME:kalvoren_shared>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT lib)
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
