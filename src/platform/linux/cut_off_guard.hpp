// Reads out of a shared mapping whose object another process may cut short.
// The system ends a process with SIGBUS when it touches a page of a mapping
// that now lies past the object's end; these reads fail instead. A handler,
// installed on first use, turns such a fault inside a guarded read back into
// that read's failure, on whichever thread it happens; any other SIGBUS gets
// what it would have got without it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tolvek {

// Copies `size` bytes from `from`, inside a shared mapping, to `to`; false
// when part of them was cut off (`to` may then be partly written).
bool copy_from_mapping(void* to, const void* from, std::size_t size) noexcept;

// Loads a word of a shared mapping; false when it was cut off.
bool load_from_mapping(const std::atomic<std::uint32_t>& word, std::uint32_t& value) noexcept;

}  // namespace tolvek
