// Objects each thread keeps for itself until it ends, all ended through one registration a thread.
// A thread_local with a destructor is registered with the C++ runtime the first time a thread meets
// it, at a cost (an allocation, a lock, a search of the loaded objects) that a query's tools, which
// meet a few dozen of them, paid again at every first query.
#pragma once

namespace engine {

// Runs `destroy(object)` when the calling thread ends, the latest added first. An object made once
// the thread has ended its own (by a static destructor at exit) lives until the process ends.
void at_thread_exit(void* object, void (*destroy)(void*));

// The calling thread's `Kind`, made on first use. Each `Kind` is one object a thread, so a caller
// names a type of its own.
template <class Kind>
Kind& thread_object() {
    thread_local Kind* object = nullptr;
    if (object == nullptr) {
        object = new Kind();
        at_thread_exit(object, [](void* made) {
            delete static_cast<Kind*>(made);
            object = nullptr;
        });
    }
    return *object;
}

}  // namespace engine
