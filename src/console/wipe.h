#pragma once

#include <cstddef>
#include <span>

namespace trevallion {

/// Zeroes `bytes`, memory that held something typed. Unlike a memset, never
/// left out by the compiler where nothing reads the memory again.
void wipe(std::span<std::byte> bytes);

inline void wipe(std::span<char> chars) { wipe(std::as_writable_bytes(chars)); }

}  // namespace trevallion
