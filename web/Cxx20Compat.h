// C++20 library pieces that Debian's Emscripten 3.1.6 (libc++ 14) lacks,
// force-included in every file of the WebAssembly build so that the analysis
// and the library build there unchanged. Each stands in only where the
// library has none.
#pragma once

#include <cstring>
#include <memory>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
#endif

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
           is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

}  // namespace std
