# Hardened binaries, as Debian builds its own: position-independent
# executables, fortified C library calls (they need optimisation), a stack
# protector, and relocations made read-only and bound at start-up. Left out of
# the sanitizer and fuzz builds, whose instrumentation stands in for them and
# reports more than fortified calls would.
option(KALVOREN_HARDEN "Build hardened binaries (PIE, fortify, stack protector, RELRO)" ON)
if(KALVOREN_HARDEN AND NOT KALVOREN_SANITIZE AND NOT KALVOREN_BUILD_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  if(WIN32)
    # PE has no RELRO; the stack protector's __stack_chk_fail comes from
    # libssp, which the compiler driver links only when told at link time.
    add_link_options(-fstack-protector-strong)
  else()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
