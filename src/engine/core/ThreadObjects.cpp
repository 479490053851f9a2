#include "engine/core/ThreadObjects.h"

#include <cstdlib>
#include <new>

namespace engine {

namespace {

struct Ending {
    void* object;
    void (*destroy)(void*);
};

// Plain data, so that it stays usable after the thread's own destructors ran: a static destructor
// at exit may still ask for a thread object, which then lives until the process ends.
thread_local Ending* t_endings = nullptr;
thread_local size_t t_count = 0;
thread_local size_t t_room = 0;
thread_local bool t_ended = false;

struct Runner {
    ~Runner() {
        // A destructor may make another thread object, which then ends in turn.
        while (t_count > 0) {
            const Ending ending = t_endings[--t_count];
            ending.destroy(ending.object);
        }
        std::free(t_endings);
        t_endings = nullptr;
        t_room = 0;
        t_ended = true;
    }
};

}  // namespace

void at_thread_exit(void* object, void (*destroy)(void*)) {
    if (t_ended) return;
    if (t_room == 0) {
        thread_local Runner runner;  // the thread's one registration
        (void)runner;
    }
    if (t_count == t_room) {
        const size_t room = t_room == 0 ? 32 : 2 * t_room;
        auto* grown = static_cast<Ending*>(std::realloc(t_endings, room * sizeof(Ending)));
        if (grown == nullptr) throw std::bad_alloc();
        t_endings = grown;
        t_room = room;
    }
    t_endings[t_count++] = Ending{object, destroy};
}

}  // namespace engine
