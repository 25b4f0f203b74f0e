# One set of warnings for every target of ours; clean under GCC 12 and Clang 14.
add_library(kalvoren_warnings INTERFACE)
target_compile_options(kalvoren_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wno-format-nonliteral
  $<$<BOOL:${KALVOREN_WERROR}>:-Werror>)
option(KALVOREN_WERROR "Treat warnings as errors" OFF)
