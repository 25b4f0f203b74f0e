# Installs the library for other projects: libkalvoren.so.1 (install
# component "lib"); the headers, the libkalvoren.so link, libkalvoren.a, a
# CMake package (find_package(Kalvoren) gives Kalvoren::kalvoren, the shared
# library, and Kalvoren::kalvoren_static) with its version file, kalvoren.pc,
# and the JSON Schema of the map (component "dev").
include(CMakePackageConfigHelpers)

# Debian keeps libraries and pkg-config files of one architecture in a
# folder of its own (lib/x86_64-linux-gnu), which GNUInstallDirs chooses only
# for the /usr prefix; the packages are made from other prefixes too.
set(KALVOREN_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND KALVOREN_LIBDIR STREQUAL "lib")
  set(KALVOREN_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(KALVOREN_CMAKE_DIR ${KALVOREN_LIBDIR}/cmake/Kalvoren)

install(TARGETS kalvoren_shared kalvoren_lib EXPORT KalvorenTargets
        LIBRARY DESTINATION ${KALVOREN_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${KALVOREN_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kalvoren ${PROJECT_BINARY_DIR}/include/kalvoren
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(EXPORT KalvorenTargets NAMESPACE Kalvoren:: DESTINATION ${KALVOREN_CMAKE_DIR}
        COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KalvorenConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KalvorenConfig.cmake
                              INSTALL_DESTINATION ${KALVOREN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KalvorenConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KalvorenConfig.cmake
              ${PROJECT_BINARY_DIR}/KalvorenConfigVersion.cmake
        DESTINATION ${KALVOREN_CMAKE_DIR} COMPONENT dev)

# The prefix is found from where kalvoren.pc lies, so that the same file
# serves a package (made for /usr) and an install into any folder.
file(RELATIVE_PATH KALVOREN_PC_UP /p/${KALVOREN_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" KALVOREN_PC_UP "${KALVOREN_PC_UP}")
set(CMAKE_INSTALL_KALVOREN_LIBDIR ${KALVOREN_LIBDIR})
foreach(dir KALVOREN_LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KALVOREN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KALVOREN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kalvoren.pc.in ${PROJECT_BINARY_DIR}/kalvoren.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kalvoren.pc DESTINATION ${KALVOREN_LIBDIR}/pkgconfig
        COMPONENT dev)

# The schema of the JSON belongs to kalvoren-report (cli/), which writes it.
