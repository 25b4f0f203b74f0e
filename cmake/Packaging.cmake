# cpack -G DEB: kalvoren, kalvoren-report, the desktop entry, the icons and
# the manual pages, with the package's dependencies declared.
set(CPACK_PACKAGE_NAME "kalvoren")
set(CPACK_PACKAGE_VENDOR "Kalvoren")
set(CPACK_PACKAGE_CONTACT "Kalvoren maintainers <kalvoren@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_PACKAGE_DESCRIPTION
    "Kalvoren walks one JPEG file in place and writes a plain-text report in
Japanese: the marker structure, frame header and quantization tables, JFIF,
JFXX and comments, Exif, Canon CIFF heaps and Olympus/Seiko APP12 data.
kalvoren is the desktop program; kalvoren-report works on the command line.")
# Dependencies: the shared libraries that dpkg-shlibdeps finds (Qt 6 Widgets,
# PrintSupport, Gui, Core, the C and C++ runtimes; the X11 platform plugin
# comes with libqt6gui6).
# Without dpkg-shlibdeps (package dpkg-dev) and file, the same list by hand.
find_program(KALVOREN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KALVOREN_FILE file)
if(KALVOREN_DPKG_SHLIBDEPS AND KALVOREN_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(KALVOREN_BUILD_APP)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libqt6core6 (>= 6.4.0), libqt6gui6 (>= 6.4.0), libqt6widgets6 (>= 6.4.0), libqt6printsupport6 (>= 6.4.0)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
if(KALVOREN_BUILD_APP)
  # Japanese text needs a font that has it; Wayland sessions a plugin.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
endif()

include(CPack)
