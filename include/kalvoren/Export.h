// What every public header of Kalvoren needs first: the language standard
// they are written in, and the mark of what the shared library exports.
#pragma once

// The headers use std::optional, std::variant and std::string_view. Said here
// in one line rather than as pages of errors from deep inside them.
#if defined(_MSVC_LANG) && _MSVC_LANG > __cplusplus
#define KALVOREN_CPLUSPLUS _MSVC_LANG
#else
#define KALVOREN_CPLUSPLUS __cplusplus
#endif
#if KALVOREN_CPLUSPLUS < 201703L
#error "Kalvoren's headers need C++17 or later: compile with -std=c++17 (or later)"
#endif

// KALVOREN_API marks the functions and classes of the public interface. The
// shared library is built with every other symbol hidden, so that only these
// are part of its ABI. Windows: KALVOREN_SHARED is defined for the users of
// the DLL (the CMake package does it), KALVOREN_BUILDING_SHARED while
// building it; the static library needs neither.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(KALVOREN_BUILDING_SHARED)
#define KALVOREN_API __declspec(dllexport)
#elif defined(KALVOREN_SHARED)
#define KALVOREN_API __declspec(dllimport)
#else
#define KALVOREN_API
#endif
#elif defined(__GNUC__)
#define KALVOREN_API __attribute__((visibility("default")))
#else
#define KALVOREN_API
#endif
