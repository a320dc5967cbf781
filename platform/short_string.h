// Length-prefixed byte strings in code page 437, as the program keeps them in memory: one length
// byte, then room for N characters. Freestanding: no heap, no host headers.
#pragma once

#include <cstddef>
#include <cstdint>

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a length byte counts at most 255 characters");
  uint8_t length = 0;
  uint8_t chars[N] = {};
};

// Copies src into dst, cutting it to dst's capacity (a string assignment).
template <std::size_t N, std::size_t M>
constexpr void AssignString(ShortString<N>& dst, const ShortString<M>& src) {
  std::size_t n = src.length < N ? src.length : N;
  for (std::size_t i = 0; i < n; ++i) dst.chars[i] = src.chars[i];
  dst.length = static_cast<uint8_t>(n);
}

template <std::size_t N>
constexpr void AssignBytes(ShortString<N>& dst, const uint8_t* bytes, std::size_t count) {
  std::size_t n = count < N ? count : N;
  for (std::size_t i = 0; i < n; ++i) dst.chars[i] = bytes[i];
  dst.length = static_cast<uint8_t>(n);
}
