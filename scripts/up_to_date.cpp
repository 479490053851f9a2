// The quick look that ./run and scripts/setup.sh take before anything else: whether a build tree still
// stands as the set-up's last build of some targets left it and nothing it was made from changed since.
// A shell reading the set-up and a walk by find cost several times the converter's own answer; this
// program, linked statically, costs little more than the look itself.
//   build/.up-to-date CHECKOUT KIND [TARGET]...
// Exit status 0 when the tree is up to date and nothing need be done; 1 when something may have changed
// (or could not be looked at) and the set-up must run; 2 for a bad command line. It writes nothing.
//
// scripts/setup.sh builds it (from this file, into build/.up-to-date) and writes the stamp it reads,
// build/KIND/.built-LABEL (LABEL: the targets joined by "+", or "all" without any):
//   line 1   kStampHeader
//   line 2   "@SECONDS.NANOSECONDS": when the build started
//   then     the sources the targets are made from, relative to the checkout ("." for all of it), one a
//            line, up to an empty line
//   then     what the build made that is looked at, relative to the tree: the folders that hold nothing
//            but files made (a file added, removed or replaced in one changes its time), and the other
//            files made
// Up to date means: the packages' stamp (build/.packages) is newer than the package database and the
// package list; the built stamp is newer than the tree's build.ninja and the package database; each
// thing made is there, no link, and no newer than the stamp; and no file or folder of the sources is
// dated at or after the build's start (an edit, a file added or removed, which changes its folder's
// time): the start is dated by the clock that dates files, whose ticks are coarse, so a source changed
// in the very tick the build started counts as changed. The checkout's build/ and .git/ and every
// __pycache__ folder are not sources.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Written by scripts/setup.sh as the stamp's first line; another (an older layout) is no stamp.
constexpr std::string_view kStampHeader =
    "# scripts/setup.sh: when this build started, the sources, then what it made (see "
    "\"$built_stamp.files\")";
constexpr const char* kPackageDatabase = "/var/lib/dpkg/status";

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// As the shell's `[ a -nt b ]`: a is there and b is not, or a was modified after b.
bool newerThan(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0) return false;
    if (stat(b.c_str(), &sb) != 0) return true;
    return later(sa.st_mtim, sb.st_mtim);
}

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lines;
    std::string text;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a last line without its end: the stamp was cut
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// "@SECONDS" or "@SECONDS.FRACTION", as `date +@%s.%N` writes it.
bool parseStart(const std::string& text, timespec& start) {
    if (text.size() < 2 || text[0] != '@') return false;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text.c_str() + 1, &end, 10);
    if (errno != 0 || end == text.c_str() + 1) return false;
    long nanoseconds = 0;
    if (*end == '.') {
        int digits = 0;
        for (++end; *end >= '0' && *end <= '9'; ++end)
            if (digits++ < 9) nanoseconds = nanoseconds * 10 + (*end - '0');
        for (; digits < 9; ++digits) nanoseconds *= 10;
    }
    if (*end != '\0') return false;
    start.tv_sec = static_cast<time_t>(seconds);
    start.tv_nsec = nanoseconds;
    return true;
}

// A folder's entries are read as the kernel hands them out (getdents64), whole buffers at a time, with
// none of the C library's directory stream around them: this look reads hundreds of folders. Each
// record: the inode (8 bytes), an offset (8), the record's length (2), the type (1), then the name and
// its NUL.
constexpr std::size_t kRecordLengthAt = 16, kNameAt = 19;

// Whether anything in the folder open as fd (which it closes) was changed at or after since, or could
// not be looked at. The checkout's own build/ and .git/ are left out where topOfCheckout.
bool changedIn(int fd, const timespec& since, bool topOfCheckout) {
    char buffer[32768];
    bool changed = false;
    while (!changed) {
        const long length = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (length <= 0) {
            changed = length < 0;
            break;
        }
        for (long at = 0; at < length && !changed;) {
            std::uint16_t recordLength;
            std::memcpy(&recordLength, buffer + at + kRecordLengthAt, sizeof recordLength);
            if (recordLength == 0) {  // no record the kernel writes
                changed = true;
                break;
            }
            const char* entry = buffer + at + kNameAt;
            at += recordLength;
            const std::string_view name = entry;
            if (name == "." || name == ".." || name == "__pycache__") continue;
            if (topOfCheckout && (name == "build" || name == ".git")) continue;
            struct stat status;
            if (fstatat(fd, entry, &status, AT_SYMLINK_NOFOLLOW) != 0 || !later(since, status.st_mtim)) {
                changed = true;
            } else if (S_ISDIR(status.st_mode)) {
                const int sub = openat(fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                changed = sub < 0 || changedIn(sub, since, false);
            }
        }
    }
    close(fd);
    return changed;
}

// Whether the source (a file or folder of the checkout, "." for all of it) or anything under it was
// changed at or after since. A source that is gone has changed.
bool sourceChanged(int checkout, const std::string& source, const timespec& since) {
    struct stat status;
    if (fstatat(checkout, source.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (!later(since, status.st_mtim)) return true;
    if (!S_ISDIR(status.st_mode)) return false;
    const int fd = openat(checkout, source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 || changedIn(fd, since, source == ".");
}

bool upToDate(const std::string& checkout, const std::string& kind, const std::string& label) {
    const std::string packages = checkout + "/build/.packages";
    if (!newerThan(packages, kPackageDatabase) || !newerThan(packages, checkout + "/scripts/packages.txt"))
        return false;
    const std::string tree = checkout + "/build/" + kind;
    const std::string stamp = tree + "/.built-" + label;
    const std::string ninja = tree + "/build.ninja";
    if (access(ninja.c_str(), F_OK) != 0 || !newerThan(stamp, ninja) || !newerThan(stamp, kPackageDatabase))
        return false;

    const std::vector<std::string> lines = linesOf(stamp);
    timespec start{};
    if (lines.size() < 3 || lines[0] != kStampHeader || !parseStart(lines[1], start)) return false;
    struct stat stamped;
    if (stat(stamp.c_str(), &stamped) != 0) return false;
    std::size_t made = 2;
    while (made < lines.size() && !lines[made].empty()) ++made;
    if (made == 2 || made + 1 >= lines.size()) return false;  // no sources, or nothing made after them
    for (std::size_t i = made + 1; i < lines.size(); ++i) {
        struct stat status;
        if (lstat((tree + "/" + lines[i]).c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
            later(status.st_mtim, stamped.st_mtim))
            return false;
    }
    const int root = open(checkout.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    bool changed = false;
    for (std::size_t i = 2; i < made && !changed; ++i) changed = sourceChanged(root, lines[i], start);
    close(root);
    return !changed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string label;
    for (int i = 3; i < argc; ++i) {
        if (!label.empty()) label += '+';
        label += argv[i];
    }
    return upToDate(argv[1], argv[2], label.empty() ? "all" : label) ? 0 : 1;
}
