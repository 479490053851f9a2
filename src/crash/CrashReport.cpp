/*
 * Decodes a crash report in stages. It checks the magic bytes and the version byte after them,
 * unpacks the protobuf-c message that follows the header, and builds the value objects section by
 * section. Every failure sets the caller's error to CrashReporterErrorCrashReportInvalid with a
 * description looked up in the main bundle, and ends the decoding. A decoded report's
 * incidentIdentifier is a name-based UUID of the whole input, header included. imageForAddress
 * searches the decoded images in file order.
 */
#include "crash/CrashReport.h"

#include "crash/CrashReporterError.h"
#include "crash/ReportWriter.h"
#include "platform/Bundle.h"
#include "platform/Random.h"

#include "crash/crash_report.pb-c.h"

#include <array>
#include <cstring>
#include <memory>

namespace crash {
namespace {

// The namespace of the incident identifiers made from reports' bytes.
constexpr std::array<std::uint8_t, 16> kIncidentNamespace = {0x03, 0xdc, 0x22, 0x01, 0xfc, 0x8b, 0x49, 0xce,
                                                             0xa0, 0xbc, 0x93, 0x53, 0x85, 0x21, 0x71, 0x82};

}  // namespace

// Turns the unpacked message into value objects, section by section; the first missing piece ends
// the decoding with its error.
class CrashReportDecoder {
public:
    explicit CrashReportDecoder(platform::Error* error) : error_(error) {}

    std::optional<CrashReport> decode(std::span<const std::uint8_t> data) {
        // A file of exactly the header length counts as truncated: at least one byte of message
        // must follow.
        if (data.size() <= kCrashReportHeaderLength) return fail("Could not decode truncated crash log");
        if (std::memcmp(data.data(), kCrashReportMagic, sizeof(kCrashReportMagic)) != 0)
            return fail("Could not decode invalid crash log header");
        std::uint8_t version = data[sizeof(kCrashReportMagic)];
        if (version != kCrashReportVersion) {
            // Only the first "%d" in the translated text is replaced. A translation without one is
            // used unchanged.
            std::string text = translated("Could not decode unsupported crash report version: %d");
            if (auto at = text.find("%d"); at != std::string::npos)
                text.replace(at, 2, std::to_string(version));
            return failWith(std::move(text));
        }
        // The deleter frees the unpacked message on every return path. This is only done after
        // build has copied its strings into std::string values.
        std::unique_ptr<Crashrep__CrashReport, Unpacked> message(crashrep__crash_report__unpack(
            nullptr, data.size() - kCrashReportHeaderLength, data.data() + kCrashReportHeaderLength));
        if (!message) return fail("An unknown error occured decoding the crash report");
        auto report = build(*message);
        // The identifier is made from the whole input, header included, so the same bytes always
        // give the same identifier.
        if (report) report->incidentIdentifier_ = CrashReport::identifierOf(data);
        return report;
    }

private:
    struct Unpacked {
        void operator()(Crashrep__CrashReport* message) const {
            crashrep__crash_report__free_unpacked(message, nullptr);
        }
    };

    static std::string translated(const char* key) {
        return platform::Bundle::mainBundle().localizedString(key);
    }

    // Returning nullopt_t lets each check in an optional-returning function be written as "return
    // fail(...)".
    std::nullopt_t failWith(std::string description) {
        populateError(error_,
                      crashReporterError(CrashReporterErrorCrashReportInvalid, std::move(description)));
        return std::nullopt;
    }
    std::nullopt_t fail(const char* key) { return failWith(translated(key)); }
    // The bool forms record the same error for decodeThreads and decodeImages, and build turns
    // their false into nullopt.
    bool failed(const char* key) {
        fail(key);
        return false;
    }
    bool failedWith(const char* description) {
        failWith(description);
        return false;
    }

    // The unpacker stores whatever number the file holds in a field of the generated C enumeration;
    // loading one outside its enumerators is undefined. The bytes are read as the integer they are.
    template <class Enum, class Field>
    static Enum enumValue(const Field& field) {
        // The check makes sure the memcpy reads the generated enum field's whole four bytes.
        static_assert(sizeof(Field) == sizeof(std::int32_t));
        std::int32_t number = 0;
        std::memcpy(&number, &field, sizeof number);
        return static_cast<Enum>(number);
    }

    // A null field becomes nullopt rather than an empty string, so "absent" stays distinct from
    // "empty".
    static std::optional<std::string> optionalText(const char* text) {
        return text ? std::optional<std::string>(text) : std::nullopt;
    }

    std::optional<CrashReport> build(const Crashrep__CrashReport& message) {
        const auto* system = message.system_info;
        if (!system) return fail("Crash report is missing System Information section");
        if (!system->os_version) return fail("Crash report is missing System Information OS version field");
        std::optional<platform::Clock::Date> timestamp;
        // A timestamp of 0 is treated as "no timestamp". Any other value is seconds since the
        // clock's epoch.
        if (system->timestamp != 0)
            timestamp = platform::Clock::Date(std::chrono::seconds(system->timestamp));
        CrashReportSystemInfo systemInfo(enumValue<OperatingSystem>(system->operating_system),
                                         system->os_version, enumValue<Architecture>(system->architecture),
                                         timestamp);

        const auto* application = message.application_info;
        if (!application) return fail("Crash report is missing Application Information section");
        if (!application->identifier)
            return fail("Crash report is missing Application Information app identifier field");
        if (!application->version)
            return fail("Crash report is missing Application Information app version field");
        CrashReportApplicationInfo applicationInfo(application->identifier, application->version);

        std::optional<CrashReportProcessInfo> processInfo;
        // The process section is optional: without it, processInfo stays nullopt and decoding goes
        // on.
        if (const auto* process = message.process_info)
            processInfo.emplace(optionalText(process->process_name), process->process_id,
                                optionalText(process->process_path),
                                optionalText(process->parent_process_name), process->parent_process_id);

        const auto* signal = message.signal;
        if (!signal) return fail("Crash report is missing Signal Information section");
        if (!signal->name) return fail("Crash report is missing signal name field");
        if (!signal->code) return fail("Crash report is missing signal code field");

        CrashReport report(std::move(systemInfo), std::move(applicationInfo),
                           CrashReportSignalInfo(signal->name, signal->code, signal->address));
        report.processInfo_ = std::move(processInfo);
        // Each helper records its own error before returning false. When threads fail, images are
        // not decoded at all.
        if (!decodeThreads(message, report.threads_) || !decodeImages(message, report.images_))
            return std::nullopt;
        // The exception section may be absent, but when present both its name and its reason are
        // required.
        if (const auto* exception = message.exception) {
            if (!exception->name) return fail("Crash report is missing exception name field");
            if (!exception->reason) return fail("Crash report is missing exception reason field");
            report.exceptionInfo_.emplace(exception->name, exception->reason);
        }
        return report;
    }

    bool decodeThreads(const Crashrep__CrashReport& message, std::vector<CrashReportThreadInfo>& threads) {
        // At least one thread is required. A thread may still have no frames or no registers.
        if (message.n_threads == 0) return failed("Crash report is missing thread state information");
        for (std::size_t t = 0; t < message.n_threads; ++t) {
            const auto& thread = *message.threads[t];
            std::vector<CrashReportStackFrameInfo> frames;
            frames.reserve(thread.n_frames);
            // Only each frame's pc is kept.
            for (std::size_t f = 0; f < thread.n_frames; ++f) frames.emplace_back(thread.frames[f]->pc);
            std::vector<CrashReportRegisterInfo> registers;
            for (std::size_t r = 0; r < thread.n_registers; ++r) {
                const auto& value = *thread.registers[r];
                if (!value.name) return failedWith("Missing register name in register value");
                registers.emplace_back(value.name, value.value);
            }
            threads.emplace_back(thread.thread_number, std::move(frames), thread.crashed,
                                 std::move(registers));
        }
        return true;
    }

    bool decodeImages(const Crashrep__CrashReport& message, std::vector<CrashReportBinaryImageInfo>& images) {
        // At least one image is required, so imageForAddress always has a list to search in a
        // decoded report.
        if (message.n_binary_images == 0) return failed("Crash report is missing binary image information");
        for (std::size_t i = 0; i < message.n_binary_images; ++i) {
            const auto& image = *message.binary_images[i];
            if (!image.name) return failed("Missing image name in image record");
            std::optional<std::string> uuid;
            if (image.has_uuid) {
                // A build id: usually 20 bytes, never empty, at most 64.
                if (image.uuid.len < 1 || image.uuid.len > 64)
                    return failedWith("Invalid image binary UUID length");
                // The bytes {0xab, 0x01} become "ab01".
                uuid = hexDigits(image.uuid.data, image.uuid.len);
            }
            images.emplace_back(image.base_address, image.size, image.name, std::move(uuid));
        }
        return true;
    }

    static std::string hexDigits(const std::uint8_t* bytes, std::size_t length) {
        std::string text;
        text.reserve(length * 2);
        for (std::size_t i = 0; i < length; ++i) {
            // Each byte gives two digits, high nibble first.
            text += "0123456789abcdef"[bytes[i] >> 4];
            text += "0123456789abcdef"[bytes[i] & 0xF];
        }
        return text;
    }

    platform::Error* error_;
};

std::optional<CrashReport> CrashReport::initWithData(std::span<const std::uint8_t> data,
                                                     platform::Error* error) {
    return CrashReportDecoder(error).decode(data);
}

std::string CrashReport::identifierOf(std::span<const std::uint8_t> data) {
    // The fixed namespace keeps these UUIDs apart from name-based UUIDs made under other
    // namespaces.
    return platform::nameBasedUuidString(kIncidentNamespace, data);
}

const CrashReportBinaryImageInfo* CrashReport::imageForAddress(std::uint64_t address) const {
    for (const auto& image : images_)
        if (address >= image.imageBaseAddress() && address - image.imageBaseAddress() < image.imageSize())
            return &image;
    return nullptr;
}

}  // namespace crash
