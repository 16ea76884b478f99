// The calling thread's slots: its id and its current-thread handle, in the library's TLS block.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::thread::current_ {

// CURRENT: 0 none yet, 1 being made, 2 destroyed (the thread is exiting), otherwise the
// address of the thread record's data; the slot owns one reference.
LUMO_API extern thread_local constinit usize CURRENT;
inline constexpr usize NONE = 0;
inline constexpr usize BUSY = 1;
inline constexpr usize DESTROYED = 2;

}  // namespace lumo::std::thread::current_

namespace lumo::inline LUMO_ABI::std::thread::current_::id {
// ID: the thread's id, 0 until first needed.
LUMO_API extern thread_local constinit u64 ID;
}  // namespace lumo::std::thread::current_::id
