#pragma once

#include <cstddef>
#include <span>

namespace trevallion {

/// Overwrites `bytes` with zeros, for memory that held something typed.
/// Unlike a plain memset, the write is never left out by the compiler, even
/// where nothing reads the memory again.
void wipe(std::span<std::byte> bytes);

inline void wipe(std::span<char> chars) { wipe(std::as_writable_bytes(chars)); }

}  // namespace trevallion
