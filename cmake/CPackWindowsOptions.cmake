# Read by cpack for each generator of the Windows packages: the archive
# unpacks into a folder of its own, the installer into the folder chosen.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
