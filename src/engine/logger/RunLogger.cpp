/*
 * Records each outermost tool run on a thread as one zip archive, driven by file-layer
 * notifications. on_before_tool_run opens the archive (a fixed name, or a number drawn from a
 * counter file) and parks a RunContext in the thread's pthread slot. The open, rename, copy and
 * remove callbacks then add names to its inputs and outputs, and the stdout and stderr callbacks
 * append what the tool printed. on_after_tool_run measures or stores the outputs and writes the
 * list and command-line entries; freeing the context closes the archive. uni_logger_install must
 * run before any of this, since every callback finds its PrivateRecord through the settings
 * record.
 */
#include "engine/logger/RunLogger.h"

#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

namespace {

// ---- zip file functions over the file layer -----------------------------------------------------

voidpf ZCALLBACK zip_open(voidpf, const char* name, int mode) {
    // Read-only maps to "rb", opening an existing file to "r+b", and creating to "wb".
    const char* af_mode = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        af_mode = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        af_mode = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        af_mode = "wb";
    // Any other mode combination gives null, which minizip takes as a failed open.
    if (name == nullptr || af_mode == nullptr) return nullptr;
    return af_fopen(name, af_mode);
}
uLong ZCALLBACK zip_read(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(af_fread(buffer, 1, size, static_cast<AbstractFile*>(stream)));
}
uLong ZCALLBACK zip_write(voidpf, voidpf stream, const void* bytes, uLong size) {
    return static_cast<uLong>(af_fwrite(bytes, 1, size, static_cast<AbstractFile*>(stream)));
}
long ZCALLBACK zip_tell(voidpf, voidpf stream) {
    return static_cast<long>(af_ftell(static_cast<AbstractFile*>(stream)));
}
long ZCALLBACK zip_seek(voidpf, voidpf stream, uLong offset, int origin) {
    // Origins 0 to 2 go to af_fseek unchanged, so the file layer must number its origins the same
    // way minizip does.
    if (origin > 2) return -1;
    af_fseek(static_cast<AbstractFile*>(stream), static_cast<int64_t>(offset), origin);
    return 0;
}
int ZCALLBACK zip_close(voidpf, voidpf stream) {
    return af_fclose(static_cast<AbstractFile*>(stream));
}
// Always reports no error.
int ZCALLBACK zip_error(voidpf, voidpf) {
    return 0;
}

// ---- the archive of one run -----------------------------------------------------------------------

struct OutputFile {
    std::string name;
    // Filled by measure_file at the end of the run; both stay 0 when outputs are neither stored
    // nor listed, or the file no longer opens.
    uLong crc = 0;
    uint64_t size = 0;
};

// Owns the open archive: destroying a context always writes the central directory.
struct RunContext {
    zipFile zip = nullptr;
    std::vector<std::string> inputs;
    std::vector<OutputFile> outputs;
    // list_in gets one line per input as each is first seen, in the format of list_line.
    std::string std_out, std_err, list_in;
    std::vector<std::string> arguments;
    // Copied from the settings when the run starts, so changing the settings later does not affect
    // a run already open.
    int store_out = 0, list_out = 0, store_in = 0, list_in_on = 0, keep_out = 0, keep_err = 0;
    int depth = 1;  // runs started on this thread and not yet ended; only the outermost is recorded

    ~RunContext() {
        // The synthetic command line becomes the archive's global comment.
        if (zip != nullptr) zipClose(zip, synthetic_command_line().c_str());
    }

    // Joins the arguments with single spaces and wraps any argument holding a space in double
    // quotes: {"tool", "a b"} gives tool "a b".
    std::string synthetic_command_line() const {
        std::string line;
        for (size_t i = 0; i < arguments.size(); i++) {
            if (i > 0) line += ' ';
            bool quote = arguments[i].find(' ') != std::string::npos;
            if (quote) line += '"';
            line += arguments[i];
            if (quote) line += '"';
        }
        return line;
    }

    bool open_entry(const std::string& name) {
        zip_fileinfo info{};
        // Every entry gets the same fixed timestamp, whatever the clock says.
        info.tmz_date.tm_sec = 9;
        info.tmz_date.tm_min = 9;
        info.tmz_date.tm_hour = 9;
        info.tmz_date.tm_mday = 9;
        info.tmz_date.tm_mon = 8;  // months count from 0
        info.tmz_date.tm_year = 2009;
        // Method and level 0: the entry is stored without compression.
        return zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0) == ZIP_OK;
    }

    void write_entry(const std::string& name, const std::string& bytes) {
        if (!open_entry(name)) return;
        // Empty content still leaves an empty entry in the archive.
        if (!bytes.empty()) zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }

    // A linear search over both lists; it keeps a file already read or written in this run from
    // being recorded again as an input.
    bool is_known(const std::string& name) const {
        for (const std::string& input : inputs)
            if (input == name) return true;
        for (const OutputFile& output : outputs)
            if (output.name == name) return true;
        return false;
    }
};

// Reads a whole file by 64 KiB blocks, measuring it; stores it as `entry` when one is given.
// False when the file cannot be opened.
bool measure_file(RunContext& context, const char* name, const std::string* entry, uLong* crc,
                  uint64_t* size) {
    *crc = 0;
    *size = 0;
    AFilePtr file(af_fopen(name, "rb"));
    if (file == nullptr) return false;
    // If the entry cannot be opened, the file is still measured but not stored.
    bool entry_open = entry != nullptr && context.open_entry(*entry);
    std::vector<unsigned char> block(65536);
    uLong sum = crc32(0L, Z_NULL, 0);
    for (size_t n; (n = af_fread(block.data(), 1, block.size(), file.get())) > 0;) {
        sum = crc32(sum, block.data(), static_cast<uInt>(n));
        *size += n;
        if (entry_open) zipWriteInFileInZip(context.zip, block.data(), static_cast<unsigned>(n));
    }
    if (entry_open) zipCloseFileInZip(context.zip);
    file.reset();
    *crc = sum;
    return true;
}

std::string content_entry_name(const char* prefix, const char* name) {
    // With prefix "src/", "C:\data\a.txt" loses "C:" and the leading separator and becomes
    // "src/data/a.txt" once its backslashes are turned into slashes.
    std::string entry = std::string(prefix) + logger_relative_name(name);
    for (char& c : entry)
        if (c == '\\') c = '/';
    return entry;
}

std::string list_line(uint64_t size, uLong crc, const char* name) {
    char head[40];
    // A ten-digit zero-padded size, a tab, eight hex digits of CRC and a tab: size 1234 with CRC
    // 0xabc gives "0000001234\t00000abc\t" and then the name.
    std::snprintf(head, sizeof head, "%010u\t%08lx\t", static_cast<unsigned>(size),
                  static_cast<unsigned long>(crc));
    return std::string(head) + logger_relative_name(name) + "\n";
}

// ---- the installed logger -----------------------------------------------------------------------

struct PrivateRecord {
    // slot holds each thread's RunContext; counter_mutex serializes updates of the counter file.
    pthread_key_t slot;
    std::mutex counter_mutex;
};

PrivateRecord* record_of(void* user) {
    return static_cast<PrivateRecord*>(static_cast<UniLoggerSpace*>(user)->private_record);
}

RunContext* current_context(void* user) {
    PrivateRecord* record = record_of(user);
    // Null when the logger is not installed or this thread has no run open.
    return record == nullptr ? nullptr : static_cast<RunContext*>(pthread_getspecific(record->slot));
}

std::string join_folder(const char* folder, const std::string& name) {
    std::string path = folder == nullptr ? "" : folder;
    // Adds '/' unless the folder already ends in '/', ':' or '\\': "logs" with "x" gives "logs/x".
    // A null or empty folder gives the bare name.
    if (!path.empty() && path.back() != '/' && path.back() != ':' && path.back() != '\\') path += '/';
    return path + name;
}

// The next archive number, drawn under the mutex so two threads never share one.
unsigned next_archive_number(UniLoggerSpace* settings) {
    std::lock_guard<std::mutex> lock(record_of(settings)->counter_mutex);
    // The file holds the last number used; when it is missing or unparsable the count starts over
    // at 0, so the next archive is number 1.
    std::string counter = join_folder(settings->folder, "engine_logging_parameters_count.txt");
    unsigned value = 0;
    if (AFilePtr file{af_fopen(counter.c_str(), "rb")}) {
        char text[32] = {};
        af_fread(text, 1, sizeof text - 1, file.get());
        file.reset();
        if (std::sscanf(text, "%u", &value) != 1) value = 0;
    }
    value++;
    if (AFilePtr file{af_fopen(counter.c_str(), "wb")}) {
        char text[16];
        // Written back as ten zero-padded digits, which sscanf reads again next time.
        int n = std::snprintf(text, sizeof text, "%010u", value);
        af_fwrite(text, 1, static_cast<size_t>(n), file.get());
    }
    return value;
}

bool is_reading_mode(const char* mode) {
    // Matches modes starting with "rb", "r+" or "rw", or any append mode; append counts as both
    // reading and writing.
    return mode != nullptr && (std::strncmp(mode, "rb", 2) == 0 || std::strncmp(mode, "r+", 2) == 0 ||
                               std::strncmp(mode, "rw", 2) == 0 || mode[0] == 'a');
}
bool is_writing_mode(const char* mode) {
    return mode != nullptr && (std::strncmp(mode, "wb", 2) == 0 || std::strncmp(mode, "r+", 2) == 0 ||
                               std::strncmp(mode, "rw", 2) == 0 || mode[0] == 'a');
}

void record_input(const char* name, void* user) {
    RunContext* context = current_context(user);
    // Files already seen are skipped, e.g. an output read back later in the same run is not listed
    // as an input.
    if (context == nullptr || name == nullptr || context->is_known(name)) return;
    uLong crc = 0;
    uint64_t size = 0;
    bool read = false;
    if (context->store_in) {
        std::string entry = content_entry_name("src/", name);
        read = measure_file(*context, name, &entry, &crc, &size);
    } else if (context->list_in_on) {
        read = measure_file(*context, name, nullptr, &crc, &size);
    } else if (AFilePtr file{af_fopen(name, "rb")}) {
        read = true;
    }
    if (read) context->inputs.push_back(name);
    // A file that cannot be read is still listed, with the size and CRC of 0 that measure_file
    // left.
    if (context->list_in_on) context->list_in += list_line(size, crc, name);
}

void add_output(RunContext* context, const char* name) {
    if (context == nullptr || name == nullptr) return;
    for (const OutputFile& output : context->outputs)
        if (output.name == name) return;
    // Size and CRC stay 0 until on_after_tool_run measures the file.
    context->outputs.push_back(OutputFile{name, 0, 0});
}

void drop_output(RunContext* context, const char* name) {
    if (context == nullptr || name == nullptr) return;
    for (auto it = context->outputs.begin(); it != context->outputs.end(); ++it) {
        if (it->name == name) {
            context->outputs.erase(it);
            return;
        }
    }
}

void on_before_open(const char* name, const char* mode, void* user) {
    // Runs before the open, so the input is read as it was before an "r+" or append mode lets the
    // tool change it.
    if (is_reading_mode(mode)) record_input(name, user);
}
void on_after_open(const char* name, const char* mode, AbstractFile* file, void* user) {
    // Only a successful open makes a file an output.
    if (file != nullptr && is_writing_mode(mode)) add_output(current_context(user), name);
}
void on_before_rename(const char* old_name, const char*, void* user) {
    // The old name is recorded while the file still exists under it.
    record_input(old_name, user);
}
void on_after_rename(const char* old_name, const char* new_name, int result, void* user) {
    if (result != 0) return;
    RunContext* context = current_context(user);
    // A file written under one name and renamed is then listed under its final name only.
    add_output(context, new_name);
    drop_output(context, old_name);
}
void on_before_copy(const char* source, const char*, void* user) {
    record_input(source, user);
}
void on_after_copy(const char*, const char* destination, int result, void* user) {
    if (result == 0) add_output(current_context(user), destination);
}
void on_after_remove(const char* name, int result, void* user) {
    // A removed file stops being an output; an input stays recorded.
    if (result == 0) drop_output(current_context(user), name);
}
void on_stdout(const void* bytes, size_t count, void* user) {
    if (RunContext* context = current_context(user))
        context->std_out.append(static_cast<const char*>(bytes), count);
}
void on_stderr(const void* bytes, size_t count, void* user) {
    if (RunContext* context = current_context(user))
        context->std_err.append(static_cast<const char*>(bytes), count);
}

ToolMainFunction on_before_tool_run(ToolMainFunction main, int argc, char** argv, void* user) {
    auto* settings = static_cast<UniLoggerSpace*>(user);
    PrivateRecord* record = record_of(user);
    if (record == nullptr) return main;
    // Any run already open on this thread makes this one nested; its depth is undone in
    // on_after_tool_run.
    if (RunContext* context = current_context(user)) {
        // A tool run by another tool: its files go to the outer run's archive, which keeps the
        // outer command line and result.
        context->depth++;
        return main;
    }
    // logging_on is consulted only for an outermost run.
    if (!settings->logging_on) return main;
    std::string name =
        settings->fixed_name != nullptr && settings->fixed_name[0] != '\0' ? settings->fixed_name : [&] {
            char text[32];
            std::snprintf(text, sizeof text, "engine_log_%08u.ulp", next_archive_number(settings));
            return std::string(text);
        }();
    std::string path = join_folder(settings->folder, name);
    zlib_filefunc_def functions;
    fill_af_zip_filefunc(&functions);
    // APPEND_STATUS_CREATE starts a new archive at that path.
    zipFile zip = zipOpen2(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    // If the archive cannot be created, the tool still runs, unrecorded.
    if (zip == nullptr) return main;
    auto context = std::make_unique<RunContext>();
    context->zip = zip;
    context->store_out = settings->store_file_out_content;
    context->list_out = settings->list_file_out;
    context->store_in = settings->store_file_in_content;
    context->list_in_on = settings->list_file_in;
    context->keep_out = settings->keep_stdout;
    context->keep_err = settings->keep_stderr;
    for (int i = 0; i < argc; i++) context->arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // The synthetic command line is the first entry, written before the tool runs.
    context->write_entry("test_info/command_line_synth.txt", context->synthetic_command_line());
    // The slot takes ownership only when it is set; otherwise the unique_ptr frees the context,
    // closing the archive with just that entry.
    if (pthread_setspecific(record->slot, context.get()) == 0) context.release();
    return main;
}

void on_after_tool_run(ToolMainFunction, int, char**, int result, void* user) {
    RunContext* raw = current_context(user);
    if (raw == nullptr) return;
    // Only the outermost run's end finishes the archive.
    if (--raw->depth > 0) return;
    // Cleared first, so any file callbacks raised while finishing find no run to record into.
    pthread_setspecific(record_of(user)->slot, nullptr);
    std::unique_ptr<RunContext> context(raw);
    std::string list_out;
    for (OutputFile& output : context->outputs) {
        if (context->store_out) {
            std::string entry = content_entry_name("dest/", output.name.c_str());
            // Outputs are measured now, so their final contents are stored.
            measure_file(*context, output.name.c_str(), &entry, &output.crc, &output.size);
        } else if (context->list_out) {
            measure_file(*context, output.name.c_str(), nullptr, &output.crc, &output.size);
        }
        // The list is built in every case but written only when list_out is set.
        list_out += list_line(output.size, output.crc, output.name.c_str());
    }
    if (context->keep_out && !context->std_out.empty())
        context->write_entry("test_info/std_out.txt", context->std_out);
    if (context->keep_err && !context->std_err.empty())
        context->write_entry("test_info/std_err.txt", context->std_err);
    if (!context->list_in.empty()) context->write_entry("test_info/list_file_in.txt", context->list_in);
    // Written whenever listing is on, even when empty, whereas the inputs list is written only
    // when it has lines.
    if (context->list_out) context->write_entry("test_info/list_file_out.txt", list_out);
    char head[32];
    // Result and argument count as ten-digit numbers: result 0 with 3 arguments gives
    // "0000000000\n0000000003\n", followed by one argument per line.
    std::snprintf(head, sizeof head, "%010d\n%010d\n", result, static_cast<int>(context->arguments.size()));
    std::string command_line = head;
    for (const std::string& argument : context->arguments) command_line += argument + "\n";
    context->write_entry("test_info/command_line.txt", command_line);
    // The destructor closes the archive with the synthetic command line as its comment.
}

const FileObserver& logger_observer() {
    // Built once, so add_file_observer and remove_file_observer receive the same address;
    // callbacks not set stay null.
    static const FileObserver observer = [] {
        FileObserver o{};
        o.size = sizeof(FileObserver);
        o.before_open = on_before_open;
        o.after_open = on_after_open;
        o.before_rename = on_before_rename;
        o.after_rename = on_after_rename;
        o.before_copy = on_before_copy;
        o.after_copy = on_after_copy;
        o.after_remove = on_after_remove;
        o.before_tool_run = on_before_tool_run;
        o.after_tool_run = on_after_tool_run;
        o.stdout_write = on_stdout;
        o.stderr_write = on_stderr;
        return o;
    }();
    return observer;
}

}  // namespace

void fill_af_zip_filefunc(void* functions) {
    auto* f = static_cast<zlib_filefunc_def*>(functions);
    f->zopen_file = zip_open;
    f->zread_file = zip_read;
    f->zwrite_file = zip_write;
    f->ztell_file = zip_tell;
    f->zseek_file = zip_seek;
    f->zclose_file = zip_close;
    f->zerror_file = zip_error;
    // opaque is unused: every callback ignores its first parameter.
    f->opaque = nullptr;
}

// Returns a pointer into `name`, not a copy. For "*\\srv\share\x", the '*' goes, then "\\srv",
// then one separator, leaving "share\x"; "./a" and "/./a" both give "a".
const char* logger_relative_name(const char* name) {
    const char* s = name;
    while (*s == '*' || *s == '+' || *s == '#') s++;
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    if (((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) && s[1] == ':') {
        s += 2;
    } else if (s[0] == '\\' && s[1] == '\\') {
        s += 2;
        while (*s != '\0' && !is_separator(*s)) s++;
    }
    if (s[0] == '.' && is_separator(s[1]))
        s += 2;
    else if (is_separator(s[0]) && s[1] == '.' && is_separator(s[2]))
        s += 3;
    else if (is_separator(s[0]))
        s += 1;
    return s;
}

int uni_logger_install(UniLoggerSpace* settings) {
    // A null settings record, or one already installed, is refused.
    if (settings == nullptr || settings->private_record != nullptr) return 0;
    auto record = std::make_unique<PrivateRecord>();
    if (pthread_key_create(&record->slot, nullptr) != 0) return 0;
    // The record must be in place before the observer is registered, because callbacks find it
    // through settings.
    settings->private_record = record.release();
    // On failure the key and record are undone, so the settings look never installed.
    if (!add_file_observer(&logger_observer(), settings)) {
        auto* installed = static_cast<PrivateRecord*>(settings->private_record);
        pthread_key_delete(installed->slot);
        delete installed;
        settings->private_record = nullptr;
        return 0;
    }
    return 1;
}

int uni_logger_uninstall(UniLoggerSpace* settings) {
    if (settings == nullptr || settings->private_record == nullptr) return 0;
    // The observer goes first, so no callback uses the record while it is being deleted.
    remove_file_observer(&logger_observer(), settings);
    auto* record = static_cast<PrivateRecord*>(settings->private_record);
    // A run still open on this thread is finished so its archive stays readable.
    delete static_cast<RunContext*>(pthread_getspecific(record->slot));
    pthread_key_delete(record->slot);
    delete record;
    settings->private_record = nullptr;
    return 1;
}

}  // namespace engine
