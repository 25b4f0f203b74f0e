# Installs the library for other projects (install component "dev"): the
# headers, libkalvoren.a, a CMake package (find_package(Kalvoren) gives
# Kalvoren::kalvoren) with its version file, kalvoren.pc, and the JSON Schema
# of the map.
include(CMakePackageConfigHelpers)

set(KALVOREN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kalvoren)

install(TARGETS kalvoren_lib EXPORT KalvorenTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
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

# pkg-config wants the directories relative to ${prefix} where they are.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KALVOREN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KALVOREN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kalvoren.pc.in ${PROJECT_BINARY_DIR}/kalvoren.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kalvoren.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

install(FILES ${PROJECT_SOURCE_DIR}/schema/kalvoren-map.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kalvoren COMPONENT dev)
