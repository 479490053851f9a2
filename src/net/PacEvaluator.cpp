// The parent forks; the child runs the script and writes messages on its end of a socket pair:
//   "R<host>\n"    look host up; the parent answers "<IPv4 address>\n", or "\n" when there is none
//   "M\n"          the machine's address; answered "<IPv4 address>\n"
//   "A<n>\n<text>" the answer, n bytes of text; the child then exits
//   "E\n"          the script failed
// The child runs in a copy of a process that had other threads, so it takes no lock another thread
// could have held: the script's heap is an arena mapped before the fork, everything it needs was
// prepared by the parent, and it talks to the parent through plain system calls.
#include "net/PacEvaluator.h"

#include "net/Resolver.h"
#include "platform/LoadedLibrary.h"
#include "platform/Log.h"

#include <arpa/inet.h>
#include <duktape.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace platform::net {

// Defined elsewhere; the child evaluates it before the script, taking its length with strlen.
extern const char* const kPacFunctionsScript;

namespace {

// The child's whole script heap, mapped by the parent before the fork.
constexpr std::size_t kArenaSize = 64u << 20;
constexpr std::size_t kAddressSpaceSlack = 16u << 20;  // stack growth and the like, beyond the arena
// Bounds both the answer's length and an unfinished line the parent will buffer.
constexpr std::size_t kMaximumAnswer = 64u << 10;
// The longest host name the child sends and the parent resolves.
constexpr std::size_t kMaximumHostName = 253;
constexpr auto kRealTimeGuard = std::chrono::seconds(60);  // whatever the clock says, a child this late goes
// The descriptor number where the child always finds its end of the socket pair.
constexpr int kChildSocket = 3;

// Guards the testing handler, which the evaluating thread copies.
std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& startedHandler() {
    static std::function<void()> handler;
    return handler;
}

// ---------------------------------------------------------------- The script engine

// The script engine's functions, from the shared library opened with dlopen the first time a script
// runs rather than linked: few runs ever meet a proxy script, and every process would otherwise load
// the library, and fault in its pages, at start.
#define QV_SCRIPT_FUNCTIONS(X) \
    X(create_heap)             \
    X(push_global_object)      \
    X(push_object)             \
    X(push_c_function)         \
    X(put_prop_string)         \
    X(put_prop_index)          \
    X(pop)                     \
    X(eval_raw)                \
    X(get_global_string)       \
    X(is_function)             \
    X(is_string)               \
    X(push_string)             \
    X(push_null)               \
    X(push_int)                \
    X(push_array)              \
    X(pcall)                   \
    X(get_lstring)             \
    X(safe_to_lstring)

// Source text evaluated in protected mode, keeping no result.
constexpr duk_uint_t kEvalText = DUK_COMPILE_EVAL | DUK_COMPILE_SAFE | DUK_COMPILE_NOSOURCE |
                                 DUK_COMPILE_NORESULT | DUK_COMPILE_NOFILENAME;

// The X-macro gives each engine function a pointer member typed like the duk_ function of the same
// name.
struct ScriptEngine {
#define QV_SCRIPT_POINTER(name) decltype(&::duk_##name) name = nullptr;
    QV_SCRIPT_FUNCTIONS(QV_SCRIPT_POINTER)
#undef QV_SCRIPT_POINTER

    // Opened once for the process and never closed; null when the library or a function is missing.
    // The parent opens it before forking, so the child only reads the table.
    static const ScriptEngine* shared() {
        // Initialised once, even across threads; a null result is cached too, so a missing library
        // is not looked for again.
        static const ScriptEngine* const engine = open();
        return engine;
    }

private:
    static const ScriptEngine* open() {
        // The library file of the version built against.
        LoadedLibrary library;
        if (!library.open(QV_DUKTAPE_FILE, nullptr)) return nullptr;
        // On a missing function the unique_ptr frees the partial table; on success it is released
        // to live for the process.
        auto engine = std::make_unique<ScriptEngine>();
#define QV_SCRIPT_RESOLVE(name) \
    if (!library.resolve("duk_" #name, engine->name, nullptr)) return nullptr;
        QV_SCRIPT_FUNCTIONS(QV_SCRIPT_RESOLVE)
#undef QV_SCRIPT_RESOLVE
        return engine.release();
    }
};

// ---------------------------------------------------------------- The child

// Power-of-two blocks from a fixed arena, with a free list per size. Every block starts with a
// 16-byte header holding its size class, so blocks stay 16-byte aligned.
struct Arena {
    // base and size describe the mapping; used is the bump offset of the next fresh block.
    unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    // One list head per size class, with each free block's next pointer stored just after its
    // header.
    void* freeLists[48] = {};
};

constexpr std::size_t kHeader = 16;

// The class is the smallest c with 16 << c at least size + 16. For 100 bytes it needs 116, so c is
// 3: a 128-byte block holding 112. A freed block is reused only for its own class and never goes
// back to the bump space.
void* arenaAlloc(void* data, duk_size_t size) {
    auto* arena = static_cast<Arena*>(data);
    if (size == 0) return nullptr;
    unsigned sizeClass = 0;
    while ((kHeader << sizeClass) < size + kHeader) {
        if (++sizeClass >= 48) return nullptr;
    }
    unsigned char* block = nullptr;
    if (arena->freeLists[sizeClass]) {
        block = static_cast<unsigned char*>(arena->freeLists[sizeClass]);
        std::memcpy(&arena->freeLists[sizeClass], block + kHeader, sizeof(void*));
    } else {
        std::size_t bytes = kHeader << sizeClass;
        // Fails with nullptr when the arena has no room left, and the script engine gets an
        // allocation failure.
        if (bytes > arena->size - arena->used) return nullptr;
        block = arena->base + arena->used;
        arena->used += bytes;
    }
    std::memcpy(block, &sizeClass, sizeof sizeClass);
    return block + kHeader;
}

void arenaFree(void* data, void* pointer) {
    if (!pointer) return;
    auto* arena = static_cast<Arena*>(data);
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    unsigned sizeClass = 0;
    std::memcpy(&sizeClass, block, sizeof sizeClass);
    // Pushes the block onto its class's list, overwriting the first word of the freed data with
    // the old head.
    std::memcpy(block + kHeader, &arena->freeLists[sizeClass], sizeof(void*));
    arena->freeLists[sizeClass] = block;
}

// A null pointer allocates, and size 0 frees and returns nullptr.
void* arenaRealloc(void* data, void* pointer, duk_size_t size) {
    if (!pointer) return arenaAlloc(data, size);
    if (size == 0) {
        arenaFree(data, pointer);
        return nullptr;
    }
    unsigned sizeClass = 0;
    std::memcpy(&sizeClass, static_cast<unsigned char*>(pointer) - kHeader, sizeof sizeClass);
    std::size_t capacity = (kHeader << sizeClass) - kHeader;
    // A block that still fits is kept, so shrinking never moves data.
    if (size <= capacity) return pointer;
    void* grown = arenaAlloc(data, size);
    if (!grown) return nullptr;
    // The old capacity is copied whole, since it is smaller than the new size. On failure the old
    // block stays valid and unchanged.
    std::memcpy(grown, pointer, capacity);
    arenaFree(data, pointer);
    return grown;
}

// Exits at once with no unwinding; the parent sees the socket close without an answer.
[[noreturn]] void fatalInChild(void*, const char*) {
    ::_exit(3);
}

bool sendAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Asks the parent; the reply line (without its line feed) goes to buffer. False when none came.
bool askParent(const char* message, std::size_t size, char* buffer, std::size_t capacity) {
    // The reply is read one byte at a time, so nothing past its line feed is consumed.
    if (!sendAll(kChildSocket, message, size)) return false;
    std::size_t length = 0;
    while (true) {
        char c = 0;
        ssize_t n = ::recv(kChildSocket, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') break;
        // Bytes beyond capacity - 1 are dropped but still read up to the line feed.
        if (length + 1 < capacity) buffer[length++] = c;
    }
    buffer[length] = '\0';
    return true;
}

duk_ret_t resolveInChild(duk_context* ctx) {
    const ScriptEngine& js = *ScriptEngine::shared();
    duk_size_t length = 0;
    const char* host = js.safe_to_lstring(ctx, 0, &length);
    char message[kMaximumHostName + 3];
    char reply[64];
    // A line feed or NUL in the host would break the line protocol, and the length bound keeps the
    // message at most 255 bytes, exactly its buffer.
    bool plain = length > 0 && length <= kMaximumHostName && std::memchr(host, '\n', length) == nullptr &&
                 std::memchr(host, '\0', length) == nullptr;
    if (plain) {
        message[0] = 'R';
        std::memcpy(message + 1, host, length);
        message[length + 1] = '\n';
    }
    // A name that is not plain, a lost parent, or an empty reply (no address) all give null to the
    // script.
    if (!plain || !askParent(message, length + 2, reply, sizeof reply) || reply[0] == '\0')
        js.push_null(ctx);
    else
        js.push_string(ctx, reply);
    return 1;
}

duk_ret_t myIpAddressInChild(duk_context* ctx) {
    const ScriptEngine& js = *ScriptEngine::shared();
    char reply[64];
    // Falls back to the loopback address when the parent gives nothing.
    js.push_string(ctx, askParent("M\n", 2, reply, sizeof reply) && reply[0] ? reply : "127.0.0.1");
    return 1;
}

struct TimeFields {
    int values[7];  // year, month 0-11, day, weekday 0-6, hours, minutes, seconds
};

TimeFields timeFields(const std::tm& time) {
    // The year is absolute; the month stays 0-based.
    return {{time.tm_year + 1900, time.tm_mon, time.tm_mday, time.tm_wday, time.tm_hour, time.tm_min,
             time.tm_sec}};
}

// The pointers point into the parent's strings, which the child's copy of memory still holds, so
// the child needs no allocation.
struct ChildInput {
    const char* script;
    std::size_t scriptLength;
    const char* url;
    const char* host;
    TimeFields local;
    TimeFields utc;
    int cpuSeconds;
    Arena arena;
};

void pushTimeFields(const ScriptEngine& js, duk_context* ctx, const TimeFields& fields, const char* name) {
    // The array lands above the object being built, which put_prop_string then finds at -2.
    duk_idx_t array = js.push_array(ctx);
    for (duk_uarridx_t i = 0; i < 7; ++i) {
        js.push_int(ctx, fields.values[i]);
        js.put_prop_index(ctx, array, i);
    }
    js.put_prop_string(ctx, -2, name);
}

// The address space the child has now, from /proc (plain system calls, no allocation).
std::size_t currentAddressSpace() {
    // The first field of statm is the total size in pages; 50000 pages of 4096 bytes make
    // 204800000 bytes. Any failure answers 0, and no address-space limit is set.
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::size_t pages = 0;
    if (n > 0) std::from_chars(text, text + n, pages);
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void runChild(int socket, ChildInput& input) {
    // Default actions make a crash or the CPU limit kill the child rather than run the parent's
    // handlers.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGXCPU, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (socket != kChildSocket) {
        if (::dup2(socket, kChildSocket) < 0) ::_exit(4);
    }
    ::close_range(kChildSocket + 1, ~0u, 0);

    // Past the soft limit SIGXCPU kills the child; the hard limit, one second later, is a SIGKILL.
    rlimit cpu{static_cast<rlim_t>(input.cpuSeconds), static_cast<rlim_t>(input.cpuSeconds + 1)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // The arena is already in the current address space, so the limit leaves the script its arena
    // plus 16 MiB for the stack and the like.
    if (std::size_t space = currentAddressSpace(); space > 0) {
        rlimit memory{space + kAddressSpaceSlack, space + kAddressSpaceSlack};
        ::setrlimit(RLIMIT_AS, &memory);
    }

    const ScriptEngine& js = *ScriptEngine::shared();
    // Every allocation of the script engine goes through the arena; a fatal engine error exits
    // with status 3.
    duk_context* ctx = js.create_heap(arenaAlloc, arenaRealloc, arenaFree, &input.arena, fatalInChild);
    if (!ctx) ::_exit(5);
    js.push_global_object(ctx);
    // Builds the __qv object on the global object, holding resolve, myIpAddress, localTime and
    // utcTime, then pops the global object.
    js.push_object(ctx);
    js.push_c_function(ctx, resolveInChild, 1);
    js.put_prop_string(ctx, -2, "resolve");
    js.push_c_function(ctx, myIpAddressInChild, 0);
    js.put_prop_string(ctx, -2, "myIpAddress");
    pushTimeFields(js, ctx, input.local, "localTime");
    pushTimeFields(js, ctx, input.utc, "utcTime");
    js.put_prop_string(ctx, -2, "__qv");
    js.pop(ctx);

    // The helper functions go first, then the script; the script must define FindProxyForURL as a
    // function.
    bool answered = js.eval_raw(ctx, kPacFunctionsScript, 0, kEvalText | DUK_COMPILE_STRLEN) == 0 &&
                    js.eval_raw(ctx, input.script, input.scriptLength, kEvalText) == 0 &&
                    js.get_global_string(ctx, "FindProxyForURL") && js.is_function(ctx, -1);
    if (answered) {
        js.push_string(ctx, input.url);
        js.push_string(ctx, input.host);
        // FindProxyForURL(url, host) must return a string; a throw or any other type fails.
        answered = js.pcall(ctx, 2) == DUK_EXEC_SUCCESS && js.is_string(ctx, -1);
    }
    if (!answered) {
        // The parent treats "E" like any message it does not know and fails.
        sendAll(kChildSocket, "E\n", 2);
        ::_exit(0);
    }
    duk_size_t length = 0;
    const char* answer = js.get_lstring(ctx, -1, &length);
    char head[32];
    head[0] = 'A';
    // The length is written in decimal and one byte is kept for the line feed, so "DIRECT" is sent
    // as "A6\nDIRECT".
    auto [end, ec] = std::to_chars(head + 1, head + sizeof head - 1, static_cast<unsigned long>(length));
    *end++ = '\n';
    sendAll(kChildSocket, head, static_cast<std::size_t>(end - head));
    sendAll(kChildSocket, answer, length);
    ::_exit(0);
}

// ---------------------------------------------------------------- The parent

// Wakes the waiting parent whenever virtual time moves. Shared with the clock's observer list,
// which may call it once more after it was removed.
struct WakePipe {
    int fds[2] = {-1, -1};
    WakePipe() {
        // Nonblocking, so wake() never blocks and drain() stops once the pipe is empty. On failure
        // both ends stay -1 and the parent polls only the socket.
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
    }
    ~WakePipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void wake() const {
        char byte = 1;
        if (fds[1] >= 0 && ::write(fds[1], &byte, 1) < 0) {
            // Full: the parent has a wake-up waiting already.
        }
    }
    void drain() const {
        char buffer[64];
        while (fds[0] >= 0 && ::read(fds[0], buffer, sizeof buffer) > 0) {
        }
    }
};

std::string firstIPv4(const std::string& host) {
    // Resolves synchronously; when no IPv4 address is found, the empty string becomes the "\n"
    // that means none.
    auto answer = Resolver::resolveNow(host, 0);
    for (const auto& address : answer.addresses)
        if (address.family() == AF_INET) return address.addressText();
    return {};
}

// The first IPv4 address of an interface that is up and not loopback, or loopback itself when
// there is none.
std::string machineAddress() {
    ifaddrs* list = nullptr;
    std::string found = "127.0.0.1";
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            found = text;
            break;
        }
    }
    ::freeifaddrs(list);
    return found;
}

enum class Progress { Waiting, Answered, Failed };

// Handles the complete messages at the front of buffer; answers the child's questions on socket.
Progress handleMessages(std::string& buffer, int socket, std::optional<std::string>& answer) {
    // Each question is answered before the next message is read, and the child waits for the reply
    // before sending more.
    while (!buffer.empty()) {
        auto lineEnd = buffer.find('\n');
        if (lineEnd == std::string::npos)
            return buffer.size() > kMaximumAnswer ? Progress::Failed : Progress::Waiting;
        char kind = buffer[0];
        std::string line = buffer.substr(1, lineEnd - 1);
        if (kind == 'A') {
            std::size_t length = 0;
            // The length must fill the whole line: "A6" passes but "A6x" fails.
            auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), length);
            if (ec != std::errc() || end != line.data() + line.size() || length > kMaximumAnswer)
                return Progress::Failed;
            // "A6\nDIR" waits; "A6\nDIRECT" answers "DIRECT", and anything after it is ignored.
            if (buffer.size() < lineEnd + 1 + length) return Progress::Waiting;
            answer = buffer.substr(lineEnd + 1, length);
            return Progress::Answered;
        }
        // The question is removed before the answer is sent.
        buffer.erase(0, lineEnd + 1);
        std::string reply;
        if (kind == 'R' && !line.empty() && line.size() <= kMaximumHostName)
            reply = firstIPv4(line);
        else if (kind == 'M')
            reply = machineAddress();
        else
            return Progress::Failed;
        reply += '\n';
        if (!sendAll(socket, reply.data(), reply.size())) return Progress::Failed;
    }
    return Progress::Waiting;
}

std::optional<std::string> waitForChild(int socket, Clock::duration timeLimit) {
    // Two deadlines apply: the time limit on Clock, which may be virtual, and 60 s of real time.
    auto deadline = Clock::now() + timeLimit;
    auto realDeadline = std::chrono::steady_clock::now() + kRealTimeGuard;
    auto waker = std::make_shared<WakePipe>();
    // The observer wakes the poll whenever Clock time moves, so a virtual deadline is noticed.
    int observer = Clock::addObserver([waker] { waker->wake(); });
    {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(handlerMutex());
            // The handler is copied under the lock and called outside it, so it may itself set the
            // handler.
            handler = startedHandler();
        }
        if (handler) handler();
    }

    std::string buffer;
    std::optional<std::string> answer;
    Progress progress = Progress::Waiting;
    while (progress == Progress::Waiting) {
        auto now = Clock::now();
        if (now >= deadline || std::chrono::steady_clock::now() >= realDeadline) break;
        // Under virtual time only a move of the clock (the waker) brings the deadline nearer.
        auto left = Clock::isVirtual() ? std::chrono::milliseconds(1000)
                                       : std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd fds[2] = {{socket, POLLIN, 0}, {waker->fds[0], POLLIN, 0}};
        int ready = ::poll(fds, waker->fds[0] >= 0 ? 2 : 1, static_cast<int>(left.count()));
        // A poll error other than EINTR ends the wait with no answer.
        if (ready < 0 && errno != EINTR) break;
        waker->drain();
        // Timeouts and wake-ups go back to check the deadlines.
        if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char chunk[4096];
        ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // The child closing before it answers fails: a crash, the CPU limit or the fatal handler.
        if (n <= 0) {
            progress = Progress::Failed;
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        progress = handleMessages(buffer, socket, answer);
    }
    // The observer is removed on every path out of the loop.
    Clock::removeObserver(observer);
    if (progress != Progress::Answered) return std::nullopt;
    return answer;
}

bool validHost(std::string_view host) {
    // A bracketed host must be an IPv6 literal: "[::1]" passes.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        std::string inner(host.substr(1, host.size() - 2));
        in6_addr address{};
        return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1;
    }
    if (host.empty() || host.size() > kMaximumHostName) return false;
    // Otherwise only letters, digits, dots and hyphens are allowed, so "proxy_1" is refused.
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-'))
            return false;
    return true;
}

}  // namespace

void PacEvaluator::setEvaluationStartedHandlerForTesting(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(handlerMutex());
    startedHandler() = std::move(handler);
}

std::optional<std::string> PacEvaluator::evaluate(std::string_view script, const Url& url,
                                                  Clock::duration timeLimit) {
    // A limit of zero or less, or one above the maximum, becomes the maximum.
    if (timeLimit <= Clock::duration::zero() || timeLimit > kMaximumTimeLimit) timeLimit = kMaximumTimeLimit;

    // Without the script engine no script runs: no proxy, as for any script that fails.
    if (!ScriptEngine::shared()) {
        // Warns once per process, then fails every evaluation quietly.
        static std::once_flag said;
        std::call_once(said, [] {
            platform::log(LogLevel::Warning, "PAC: the script engine " QV_DUKTAPE_FILE " cannot be loaded");
        });
        return std::nullopt;
    }
    // Everything the child reads is made here: after the fork it allocates nothing.
    std::string scriptText(script), urlText = url.absoluteString(), hostText = url.host();
    ChildInput input{};
    input.script = scriptText.c_str();
    input.scriptLength = scriptText.size();
    input.url = urlText.c_str();
    input.host = hostText.c_str();
    // The script's date comes from Clock, so virtual time controls it too.
    std::time_t now = std::chrono::system_clock::to_time_t(Clock::currentDate());
    std::tm local{}, utc{};
    ::localtime_r(&now, &local);
    ::gmtime_r(&now, &utc);
    input.local = timeFields(local);
    input.utc = timeFields(utc);
    // Whole seconds rounded up, plus one: 1.5 s gives a 3 s soft and 4 s hard CPU limit.
    input.cpuSeconds = static_cast<int>(std::ceil(std::chrono::duration<double>(timeLimit).count())) + 1;

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::nullopt;
    void* arena = ::mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arena == MAP_FAILED) {
        ::close(sockets[0]);
        ::close(sockets[1]);
        return std::nullopt;
    }
    input.arena.base = static_cast<unsigned char*>(arena);
    input.arena.size = kArenaSize;

    pid_t child = ::fork();
    if (child == 0) {
        ::close(sockets[0]);
        // Never returns: runChild always ends in _exit.
        runChild(sockets[1], input);
    }
    ::munmap(arena, kArenaSize);
    ::close(sockets[1]);
    std::optional<std::string> answer;
    // When fork fails (-1), the answer stays empty.
    if (child > 0) {
        answer = waitForChild(sockets[0], timeLimit);
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(sockets[0]);
    return answer;
}

// Items are separated by ';' and trimmed of spaces and tabs. Blank items, including the one after
// a final ';', are skipped, so an empty answer gives an empty list. One bad item rejects the whole
// answer.
std::optional<std::vector<ProxyEntry>> PacEvaluator::parseAnswer(std::string_view answer) {
    std::vector<ProxyEntry> entries;
    std::size_t start = 0;
    while (start <= answer.size()) {
        auto end = answer.find(';', start);
        if (end == std::string_view::npos) end = answer.size();
        std::string_view item = answer.substr(start, end - start);
        start = end + 1;
        auto first = item.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t") - first + 1);

        auto space = item.find_first_of(" \t");
        // Keywords are compared case-insensitively.
        std::string keyword = asciiLowercase(item.substr(0, space));
        std::string_view address;
        if (space != std::string_view::npos) {
            address = item.substr(space);
            address.remove_prefix(address.find_first_not_of(" \t"));
        }
        ProxyEntry entry;
        // DIRECT must stand alone; "DIRECT x" is rejected.
        if (keyword == "direct" && address.empty()) {
            entries.push_back(entry);
            continue;
        }
        if (keyword == "proxy" || keyword == "http")
            entry.type = ProxyEntry::Type::HTTP;
        else if (keyword == "socks" || keyword == "socks5")
            entry.type = ProxyEntry::Type::SOCKS;
        else
            return std::nullopt;
        // The port follows the last colon unless a ']' comes after it. "[::1]:8080" gives port
        // 8080, while "[::1]" has no port.
        auto colon = address.rfind(':');
        std::string_view host = address, portText;
        if (colon != std::string_view::npos && address.find(']', colon) == std::string_view::npos) {
            host = address.substr(0, colon);
            portText = address.substr(colon + 1);
        }
        // Without a port, SOCKS uses 1080 and HTTP 80. "PROXY host.local:3128" gives HTTP to
        // host.local on port 3128.
        int port = entry.type == ProxyEntry::Type::SOCKS ? 1080 : 80;
        if (!portText.empty()) {
            auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            if (ec != std::errc() || end != portText.data() + portText.size()) return std::nullopt;
        }
        if (!validHost(host) || port <= 0 || port > 65535) return std::nullopt;
        // The brackets are stripped only after validHost has checked the literal.
        if (host.front() == '[') host = host.substr(1, host.size() - 2);
        entry.host = std::string(host);
        entry.port = port;
        entries.push_back(entry);
    }
    return entries;
}

std::optional<std::vector<ProxyEntry>> PacEvaluator::proxiesForScript(std::string_view script, const Url& url,
                                                                      Clock::duration timeLimit) {
    // Empty when the script failed, ran out of time, or gave an answer that does not parse.
    auto answer = evaluate(script, url, timeLimit);
    if (!answer) return std::nullopt;
    return parseAnswer(*answer);
}

}  // namespace platform::net
