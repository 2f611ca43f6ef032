#pragma once
// Included before every source of the web build (CMakePresets.json, preset "web"): what Debian
// 12's emscripten (3.1.6) lacks of the C++20 library the core uses, from the compiler's builtins.

#include <version>

#if !defined(__cpp_lib_bit_cast)
#include <type_traits>

namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
           is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
