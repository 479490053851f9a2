// The engine's file layer. An AbstractFile is a plain file of the system or a handle of a
// registered file space (files/Registries.h), chosen by name at open time, so tools work the same
// on disk files and on files held in memory. The layer also owns the three standard records, the
// redirection of standard output and error, and read-only mapped access to whole files. Text files
// with encodings sit on top of it (text/UnicodeFile.h).
#pragma once

#include "engine/core/Owned.h"
#include "engine/files/Registries.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Which plain file of the system an open one is, whatever name led to it; none (known false) else.
struct FileIdentity {
    bool known = false;
    uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct AbstractFile {
    FILE* stream = nullptr;  // plain file; the standard records resolve theirs at each call
    void* handle = nullptr;  // the space's handle
    std::shared_ptr<const RegisteredFileSpace> space;  // none for a plain file
    int standard = 0;      // 0 ordinary, 1 standard input, 2 standard output, 3 standard error
    FileIdentity reading;  // a plain file opened only for reading: no open for writing empties it
    FileIdentity made;     // a regular file this open created (for writing), not one that was there
    // A plain file opened for writing while a tool run was open on the thread (RunResultsWatch): its name,
    // for the line that says it was lost; empty for any other file.
    std::string result_name;
    int write_error = 0;  // plain file: the error number of the first write that did not go through
};

// The standard records: never closed by the layer.
void init_std_abstract_files();
AbstractFile* af_stdin();
AbstractFile* af_stdout();
AbstractFile* af_stderr();

// Opens a file of a space, or a plain file as fopen does with these differences: no open waits (a FIFO
// would hold the tool until a writer or a reader came), and a plain file is opened only when it is a
// regular file, or, to be written only, a character device (/dev/null takes all, /dev/full refuses
// every write, which its writer then reports). A folder, a FIFO, a socket or a block device, or a link
// to one, is refused (errno EISDIR for a folder, else EINVAL), and so is a write to a file this process
// holds open for reading or mapped through the layer, or that a run holds as its input (HeldInputs)
// (ETXTBSY): emptying it would lose what is being read. nullptr with errno set on failure.
AbstractFile* af_fopen(const char* name, const char* mode);
AbstractFile* af_fopen_observed(const char* name, const char* mode);
int af_fclose(AbstractFile* file);
// Owns an open file and closes it.
using AFilePtr = Owned<AbstractFile, af_fclose>;
int af_fclose_observed(AbstractFile* file);
size_t af_fread(void* buffer, size_t item_size, size_t count, AbstractFile* file);
size_t af_fwrite(const void* bytes, size_t item_size, size_t count, AbstractFile* file);
int af_fseek(AbstractFile* file, int64_t offset, int origin);
int64_t af_ftell(AbstractFile* file);
int af_feof(AbstractFile* file);
int af_ungetc(int byte, AbstractFile* file);
int af_is_stdin(const AbstractFile* file);
// The stdio stream under a plain file or a standard record; none for a space's file.
FILE* af_stdio_stream(const AbstractFile* file);
void af_reserve_file_size(AbstractFile* file, size_t count);

int af_remove(const char* name);
int af_remove_observed(const char* name);
// Removes the file a failed run made and leaves half written: only when `name` still names that very
// regular file (`made`, from its open), never a link standing there, nor a file that was there before the
// run, which its open wrote through. A file of a space is removed as af_remove does. 0 when removed.
int af_remove_made(const char* name, const FileIdentity& made);
// Whether both names lead to one file of the system (through any links, spelling or second name).
bool af_same_file(const char* name, const char* other);

// The files a tool run names as what it reads, held as if open for reading while this lives: no open
// for writing through the layer empties one of them, whatever name it is given (a link, a hard link,
// another spelling of the name), whether the tool opens its results before it reads its inputs or after
// it has read and closed them. A name of a space, or one where no regular file stands, holds nothing.
class HeldInputs {
public:
    HeldInputs() = default;
    ~HeldInputs();
    HeldInputs(const HeldInputs&) = delete;
    HeldInputs& operator=(const HeldInputs&) = delete;

    void hold(const char* name);
    void hold(const std::string& name) { hold(name.c_str()); }

private:
    struct Held {
        int fd = -1;
        FileIdentity identity;
    };
    std::vector<Held> held_;
};
// The results of the tool run open on this thread. While a watch lives, every plain file opened for
// writing on its thread is one of the run's results; one that did not take every byte written to it (a
// full disk, a device refusing writes, a file-size limit) is noted as lost when it is closed, whether its
// writer looks at the close or not, so that a run never reports success over a truncated result. The
// dispatcher opens one around each tool; a watch opened inside another passes its losses on to it.
struct LostResult {
    std::string name;   // the first result lost
    int error = 0;      // why, as an error number (0 when unknown)
    bool said = false;  // a line already told of a loss: no other is needed
};
class RunResultsWatch {
public:
    RunResultsWatch();
    ~RunResultsWatch();
    RunResultsWatch(const RunResultsWatch&) = delete;
    RunResultsWatch& operator=(const RunResultsWatch&) = delete;

    // The first result the run lost, or none.
    const LostResult* lost() const { return has_lost_ ? &lost_ : nullptr; }
    void note(const char* name, int error, bool said);

private:
    LostResult lost_;
    bool has_lost_ = false;
    RunResultsWatch* outer_;  // the watch this one is inside, current again when this one ends
};
// Whether the run open on this thread lost a result so far (false when none is open).
bool run_lost_a_result();
// Notes a result the run could not make or write whole, which its writer has just said in its own words.
void note_result_lost_and_said(const char* name, int error);

int af_rename(const char* old_name, const char* new_name);
int af_rename_observed(const char* old_name, const char* new_name);
// 0 on success; -1 when the source cannot be opened or read, 1 when the destination fails.
int af_copy(const char* source, const char* destination);
int af_copy_observed(const char* source, const char* destination);

// The bytes from the current position to the end of a file whose space maps it in place (a
// memory file), with their count; nullptr for any other file or at its end. The pointer holds
// until the file is next written or closed; reading it does not move the position.
const unsigned char* af_peek(AbstractFile* file, size_t* available);

// Standard-stream redirection: slot 0 standard output, slot 1 standard error. Modes: 0 pass (to
// the writer when there is one, else the process's stream), 1 swallow (observers only), 2 trash.
// The slots are process-wide, like the engine's standard streams they redirect; they are guarded
// so that tools on several threads may write while another thread sets them.
using StdWriter = size_t (*)(const void* bytes, size_t count, void* user);
constexpr int STD_PASS = 0;
constexpr int STD_SWALLOW = 1;
constexpr int STD_TRASH = 2;
int af_set_std_redirection(int slot, int mode, StdWriter writer, void* user);
int af_get_std_redirection(int slot, int* mode, StdWriter* writer, void** user);
// Whether nothing written to the slot's stream now reaches anyone (trashed, or swallowed with no
// observer of it): callers may skip formatting what nobody reads.
bool af_std_output_discarded(int slot);

// Read-only access to a whole file (or a range of it) as one pointer.
struct MappedFile {
    FILE* stream = nullptr;  // plain file
    int64_t file_size = 0;   // plain file: measured at open
    FileIdentity reading;    // plain file
    void* handle = nullptr;  // space file
    std::shared_ptr<const RegisteredFileSpace> space;
    size_t word1 = 0, word2 = 0;  // handed to the space's map callback
    struct Mapping {
        const void* pointer;  // what the caller got
        void* base;           // what mmap returned (page aligned), or the private copy
        size_t length;
    };
    std::vector<Mapping> mappings;  // live pointers, released by af_release_mapfile_pointer or close
};

MappedFile* af_open_mapfile_unlogged(const char* name, size_t word1, size_t word2);
MappedFile* af_open_mapfile(const char* name, size_t word1, size_t word2);
int64_t af_get_mapfile_size(MappedFile* file);
// Offset and size both 0 ask for the whole file; a range that passes the end gives none.
const void* af_get_mapfile_pointer(MappedFile* file, size_t offset, size_t size);
void af_release_mapfile_pointer(MappedFile* file, const void* pointer, size_t size);
void af_close_mapfile(MappedFile* file);
// Owns a mapped file and closes it.
using MappedFilePtr = Owned<MappedFile, af_close_mapfile>;
void af_close_mapfile_unlogged(MappedFile* file);

}  // namespace engine
