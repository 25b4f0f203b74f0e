# The release this tree is: the project's version, with the date of the top
# entry of packaging/changelog, which must be that version's entry. The
# packages, the AppStream release and the programs' --version all take it
# from here.
set(kalvoren_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kalvoren_changelog})
file(STRINGS ${kalvoren_changelog} kalvoren_changelog_head LIMIT_COUNT 1)
file(STRINGS ${kalvoren_changelog} kalvoren_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT kalvoren_changelog_head MATCHES "^kalvoren \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not an entry's heading")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is ${CMAKE_MATCH_1}, the project "
                      "version ${PROJECT_VERSION}; add the entry of ${PROJECT_VERSION}")
endif()
if(NOT kalvoren_changelog_trailer MATCHES ", ([0-9]?[0-9]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the top entry has no date")
endif()
set(kalvoren_day ${CMAKE_MATCH_1})
set(kalvoren_year ${CMAKE_MATCH_3})
set(kalvoren_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND kalvoren_months ${CMAKE_MATCH_2} kalvoren_month)
math(EXPR kalvoren_month "${kalvoren_month} + 1")
string(LENGTH ${kalvoren_day} kalvoren_length)
if(kalvoren_month LESS 10)
  string(PREPEND kalvoren_month 0)
endif()
if(kalvoren_length EQUAL 1)
  string(PREPEND kalvoren_day 0)
endif()
set(KALVOREN_RELEASE_DATE ${kalvoren_year}-${kalvoren_month}-${kalvoren_day})

# Three parts, always: KALVOREN_VERSION_PATCH, the packages and the shared
# library's file name take the third.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "the project version ${PROJECT_VERSION} is not MAJOR.MINOR.PATCH")
endif()
