# The Windows packages of a MinGW-w64 build: cpack -G ZIP (an archive to
# unpack anywhere) and cpack -G NSIS (an installer with a Start-menu entry and
# the desktop program offered under "Open with" of JPEG files). Both hold
# bin/kalvoren-report.exe, bin/kalvoren.exe where the Windows desktop program
# is built, the licence and a README. The programs are linked statically:
# nothing else goes beside them.
install(TARGETS kalvoren-report RUNTIME DESTINATION bin COMPONENT windows)
if(TARGET kalvoren)
  install(TARGETS kalvoren RUNTIME DESTINATION bin COMPONENT windows)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT windows)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION . RENAME README.txt
        COMPONENT windows)

# Statically linked, they import only DLLs that come with Windows.
if(KALVOREN_BUILD_TESTS)
  set(kalvoren_windows_programs $<TARGET_FILE:kalvoren-report>)
  if(TARGET kalvoren)
    list(APPEND kalvoren_windows_programs $<TARGET_FILE:kalvoren>)
  endif()
  add_test(NAME windows_programs_import_system_dlls_only
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/packaging/check_windows_imports.sh ${CMAKE_OBJDUMP}
                   ${kalvoren_windows_programs})
endif()

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME "Kalvoren")
set(CPACK_PACKAGE_VENDOR "The Kalvoren developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "kalvoren-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kalvoren")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Kalvoren")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# Only the files above: the rest of the install (manual pages, shell
# completion, the library for developers) is for the Debian packages.
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
# Unpacked, the archive makes one folder (not so the installer).
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackWindowsOptions.cmake)
set(CPACK_COMPONENT_WINDOWS_DISPLAY_NAME "Kalvoren")
set(CPACK_COMPONENT_WINDOWS_REQUIRED ON)

# A 64-bit installer for 64-bit programs: it writes the 64-bit registry view
# and runs where no 32-bit Windows layer is (Wine without i386). CPack passes
# no argument with a space in it to makensis: a script gives the target.
find_program(KALVOREN_MAKENSIS makensis)
if(KALVOREN_MAKENSIS AND CMAKE_HOST_UNIX)
  set(kalvoren_makensis ${CMAKE_BINARY_DIR}/makensis-amd64)
  file(WRITE ${kalvoren_makensis} "#!/bin/sh\nexec '${KALVOREN_MAKENSIS}' '-XTarget amd64-unicode' \"$@\"\n")
  file(CHMOD ${kalvoren_makensis} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_NSIS_EXECUTABLE ${kalvoren_makensis})
endif()
set(CPACK_NSIS_PACKAGE_NAME "Kalvoren ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Kalvoren ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MENU_LINKS "README.txt" "Kalvoren README")
if(TARGET kalvoren)
  set(CPACK_PACKAGE_EXECUTABLES "kalvoren" "Kalvoren")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\kalvoren.exe")
  # "Open with": a ProgID of its own, listed under .jpg and .jpeg, so that no
  # other program's default is taken over.
  set(kalvoren_progid "Kalvoren.JpegFile")
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
    WriteRegStr SHCTX 'Software\\\\Classes\\\\${kalvoren_progid}' '' 'JPEG (Kalvoren)'
    WriteRegStr SHCTX 'Software\\\\Classes\\\\${kalvoren_progid}\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\bin\\\\kalvoren.exe\\\" \\\"%1\\\"'
    WriteRegStr SHCTX 'Software\\\\Classes\\\\.jpg\\\\OpenWithProgids' '${kalvoren_progid}' ''
    WriteRegStr SHCTX 'Software\\\\Classes\\\\.jpeg\\\\OpenWithProgids' '${kalvoren_progid}' ''
    WriteRegStr SHCTX 'Software\\\\Classes\\\\Applications\\\\kalvoren.exe\\\\SupportedTypes' '.jpg' ''
    WriteRegStr SHCTX 'Software\\\\Classes\\\\Applications\\\\kalvoren.exe\\\\SupportedTypes' '.jpeg' ''
    WriteRegStr SHCTX 'Software\\\\Classes\\\\Applications\\\\kalvoren.exe\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\bin\\\\kalvoren.exe\\\" \\\"%1\\\"'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
    DeleteRegKey SHCTX 'Software\\\\Classes\\\\${kalvoren_progid}'
    DeleteRegValue SHCTX 'Software\\\\Classes\\\\.jpg\\\\OpenWithProgids' '${kalvoren_progid}'
    DeleteRegValue SHCTX 'Software\\\\Classes\\\\.jpeg\\\\OpenWithProgids' '${kalvoren_progid}'
    DeleteRegKey SHCTX 'Software\\\\Classes\\\\Applications\\\\kalvoren.exe'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'")
endif()

include(CPack)
