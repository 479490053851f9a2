// A small valid crash report as the reference encoder packs it, for tests of the decoder and of
// what is made of reports; a test changes one piece before bytes(). Needs the generated message
// code's folder on the include path.
#pragma once

#include "crash/crash_report.pb-c.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crash {

// The generated message fields hold non-const char pointers, so literals are cast to fit; nothing
// in this builder writes through them.
inline char* text(const char* value) {
    return const_cast<char*>(value);
}

// A small valid report as the reference encoder packs it; a test changes one piece before bytes().
struct ReportBuilder {
    // The report and its parts point at this object's own members, such as threadPointers to
    // thread and framePointers to frames, so a copy's pointers would still lead into the original
    // object; use a builder where it was made.
    Crashrep__CrashReport report = CRASHREP__CRASH_REPORT__INIT;
    Crashrep__CrashReport__SystemInfo system = CRASHREP__CRASH_REPORT__SYSTEM_INFO__INIT;
    Crashrep__CrashReport__ApplicationInfo application = CRASHREP__CRASH_REPORT__APPLICATION_INFO__INIT;
    Crashrep__CrashReport__ProcessInfo process = CRASHREP__CRASH_REPORT__PROCESS_INFO__INIT;
    Crashrep__CrashReport__Signal signal = CRASHREP__CRASH_REPORT__SIGNAL__INIT;
    Crashrep__CrashReport__Exception exception = CRASHREP__CRASH_REPORT__EXCEPTION__INIT;
    Crashrep__CrashReport__Thread thread = CRASHREP__CRASH_REPORT__THREAD__INIT;
    // Each repeated field is a count plus an array of pointers, so every array of messages has a
    // matching pointer array beside it.
    Crashrep__CrashReport__Thread__StackFrame frames[2] = {CRASHREP__CRASH_REPORT__THREAD__STACK_FRAME__INIT,
                                                           CRASHREP__CRASH_REPORT__THREAD__STACK_FRAME__INIT};
    Crashrep__CrashReport__Thread__StackFrame* framePointers[2] = {&frames[0], &frames[1]};
    Crashrep__CrashReport__Thread__RegisterValue registerValue =
        CRASHREP__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT;
    Crashrep__CrashReport__Thread__RegisterValue* registerPointers[1] = {&registerValue};
    Crashrep__CrashReport__Thread* threadPointers[1] = {&thread};
    Crashrep__CrashReport__BinaryImage images[2] = {CRASHREP__CRASH_REPORT__BINARY_IMAGE__INIT,
                                                    CRASHREP__CRASH_REPORT__BINARY_IMAGE__INIT};
    Crashrep__CrashReport__BinaryImage* imagePointers[2] = {&images[0], &images[1]};
    // The build ID is set on the first image only; the second image leaves has_uuid at 0, so it
    // packs without one.
    std::uint8_t buildId[20];

    ReportBuilder() {
        system.operating_system = CRASHREP__OPERATING_SYSTEM__LINUX;
        system.os_version = text("6.1.0-18-amd64");
        system.architecture = CRASHREP__ARCHITECTURE__X86_64;
        system.timestamp = 1700000000;
        application.identifier = text("org.qax.converter");
        application.version = text("1.0.0");
        signal.name = text("SIGSEGV");
        signal.code = text("SEGV_MAPERR");
        signal.address = 0x10;
        // Each pc falls inside an image: 0x401234 lies in 0x400000..0x402000, and 0x7F0000001000
        // lies in 0x7F0000000000..0x7F0000010000.
        frames[0].pc = 0x401234;
        frames[1].pc = 0x7F0000001000;
        thread.thread_number = 0;
        thread.crashed = 1;
        thread.n_frames = 2;
        thread.frames = framePointers;
        registerValue.name = text("rip");
        // The rip value equals the first frame's pc, as it would in the crashed thread.
        registerValue.value = 0x401234;
        thread.n_registers = 1;
        thread.registers = registerPointers;
        // The ID bytes run 0xA0, 0xA1, … 0xB3 over its 20 entries.
        for (std::size_t i = 0; i < sizeof(buildId); ++i) buildId[i] = static_cast<std::uint8_t>(0xA0 + i);
        images[0].base_address = 0x400000;
        images[0].size = 0x2000;
        images[0].name = text("/usr/bin/qax");
        images[0].has_uuid = 1;
        images[0].uuid = {sizeof(buildId), buildId};
        images[1].base_address = 0x7F0000000000;
        images[1].size = 0x10000;
        images[1].name = text("/lib/libc.so.6");
        report.system_info = &system;
        report.application_info = &application;
        report.signal = &signal;
        report.n_threads = 1;
        report.threads = threadPointers;
        report.n_binary_images = 2;
        report.binary_images = imagePointers;
    }

    // The file is the 8 characters "crashrep", then one version byte, then the packed message, so
    // the header is 9 bytes long. Resizing by the packed size gives pack exactly the room it fills
    // after the header.
    std::vector<std::uint8_t> bytes(std::uint8_t version = 1) const {
        std::vector<std::uint8_t> file = {'c', 'r', 'a', 's', 'h', 'r', 'e', 'p', version};
        std::size_t header = file.size();
        file.resize(header + crashrep__crash_report__get_packed_size(&report));
        crashrep__crash_report__pack(&report, file.data() + header);
        return file;
    }
};

}  // namespace crash
