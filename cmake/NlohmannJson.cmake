# nlohmann_json::nlohmann_json, header-only. A cross build takes the header
# from the build machine through a folder of its own: Debian's CMake package
# adds -isystem /usr/include, which would put glibc's headers before the
# target's.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.10 REQUIRED)
  return()
endif()
find_path(KALVOREN_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(kalvoren_nlohmann_include ${PROJECT_BINARY_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${kalvoren_nlohmann_include})
if(NOT EXISTS ${kalvoren_nlohmann_include}/nlohmann)
  file(CREATE_LINK ${KALVOREN_NLOHMANN_DIR}/nlohmann ${kalvoren_nlohmann_include}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${kalvoren_nlohmann_include})
