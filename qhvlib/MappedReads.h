#pragma once

#include <cstddef>
#include <type_traits>

namespace qhv {

// Reads of a mapped file that another process of the user may cut shorter meanwhile: the
// kernel drops every page past the new end, private copies too, and a read there raises
// SIGBUS. ReadGuarded runs fn on the calling thread, and such a fault within
// [begin, begin + size) ends fn at once and gives false; the process lives. Every other
// SIGBUS (another address, another thread, another cause) goes on to the handler that was
// installed before, or to the default action.
//
// The fault leaves fn by a jump, so while fn or a function it calls reads the range, none
// of them may hold an object with a non-trivial destructor, a lock, or memory being
// allocated: such objects live outside fn, and whatever fn leaves half done there must be
// safe to throw away. A variable of an enclosing function that the fault path reads after
// fn was cut off is written by fn through a volatile access.
//
// Threads: each thread has guards of its own; a guard nests inside another one of its
// thread. The handler is installed at the first guarded read, and again in front of a
// handler installed later in its place (a crash handler), which it then calls for every
// fault it does not take; such a handler must not hand faults back to the one it replaced.
bool RunGuarded(const void* begin, size_t size, void (*run)(void*), void* arg);

template <typename Fn> bool ReadGuarded(const void* begin, size_t size, Fn&& fn) {
    using Body = std::remove_reference_t<Fn>;
    return RunGuarded(
        begin, size, [](void* body) { (*static_cast<Body*>(body))(); }, &fn);
}

} // namespace qhv
