// A decoded crash report (the file ReportWriter.h describes): immutable values, one class per section,
// for the text crash log and whoever shows a report to a person.
//
//     platform::Error error;
//     if (auto report = crash::CrashReport::initWithData(data->span(), &error)) {
//         report->signalInfo().name();                       // "SIGSEGV"
//         for (const auto& thread : report->threads())
//             for (const auto& frame : thread.stackFrames())
//                 report->imageForAddress(frame.instructionPointer());   // nullptr when in no image
//     }
//
// A damaged file gives an error of CrashReporterErrorDomain, code CrashReporterErrorCrashReportInvalid,
// whose description is looked up in the main bundle's string table (the English text is the key).
#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace crash {

// A report may carry a number no enumerator names (a damaged or newer file): it is kept as read, which
// these types can hold, and readers show it as unknown.
enum class OperatingSystem : int { MacOSX = 0, iPhoneOS = 1, iPhoneSimulator = 2, Linux = 3 };
enum class Architecture : int { X86_32 = 0, X86_64 = 1, ARM = 2, PPC = 3, PPC64 = 4 };

class CrashReportSystemInfo {
public:
    CrashReportSystemInfo(OperatingSystem operatingSystem, std::string operatingSystemVersion,
                          Architecture architecture, std::optional<platform::Clock::Date> timestamp)
        : operatingSystem_(operatingSystem),
          operatingSystemVersion_(std::move(operatingSystemVersion)),
          architecture_(architecture),
          timestamp_(timestamp) {}
    OperatingSystem operatingSystem() const { return operatingSystem_; }
    const std::string& operatingSystemVersion() const { return operatingSystemVersion_; }
    Architecture architecture() const { return architecture_; }
    // The moment of the crash; nullopt when the writer could not read the clock.
    const std::optional<platform::Clock::Date>& timestamp() const { return timestamp_; }

private:
    OperatingSystem operatingSystem_;
    std::string operatingSystemVersion_;
    Architecture architecture_;
    std::optional<platform::Clock::Date> timestamp_;
};

class CrashReportApplicationInfo {
public:
    CrashReportApplicationInfo(std::string applicationIdentifier, std::string applicationVersion)
        : applicationIdentifier_(std::move(applicationIdentifier)),
          applicationVersion_(std::move(applicationVersion)) {}
    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }

private:
    std::string applicationIdentifier_;
    std::string applicationVersion_;
};

class CrashReportProcessInfo {
public:
    CrashReportProcessInfo(std::optional<std::string> processName, std::uint32_t processID,
                           std::optional<std::string> processPath,
                           std::optional<std::string> parentProcessName, std::uint32_t parentProcessID)
        : processName_(std::move(processName)),
          processID_(processID),
          processPath_(std::move(processPath)),
          parentProcessName_(std::move(parentProcessName)),
          parentProcessID_(parentProcessID) {}
    const std::optional<std::string>& processName() const { return processName_; }
    std::uint32_t processID() const { return processID_; }
    const std::optional<std::string>& processPath() const { return processPath_; }
    const std::optional<std::string>& parentProcessName() const { return parentProcessName_; }
    std::uint32_t parentProcessID() const { return parentProcessID_; }

private:
    std::optional<std::string> processName_;
    std::uint32_t processID_;
    std::optional<std::string> processPath_;
    std::optional<std::string> parentProcessName_;
    std::uint32_t parentProcessID_;
};

class CrashReportSignalInfo {
public:
    CrashReportSignalInfo(std::string name, std::string code, std::uint64_t address)
        : name_(std::move(name)), code_(std::move(code)), address_(address) {}
    const std::string& name() const { return name_; }   // "SIGSEGV", or "#" and the number
    const std::string& code() const { return code_; }   // "SEGV_MAPERR", or "#" and the number
    std::uint64_t address() const { return address_; }  // the fault address, all 64 bits

private:
    std::string name_;
    std::string code_;
    std::uint64_t address_;
};

class CrashReportExceptionInfo {
public:
    CrashReportExceptionInfo(std::string exceptionName, std::string exceptionReason)
        : exceptionName_(std::move(exceptionName)), exceptionReason_(std::move(exceptionReason)) {}
    const std::string& exceptionName() const { return exceptionName_; }      // the type, "std::runtime_error"
    const std::string& exceptionReason() const { return exceptionReason_; }  // what(), or ""

private:
    std::string exceptionName_;
    std::string exceptionReason_;
};

class CrashReportStackFrameInfo {
public:
    explicit CrashReportStackFrameInfo(std::uint64_t instructionPointer)
        : instructionPointer_(instructionPointer) {}
    // The first frame's is where the thread stood; every later one is a return address.
    std::uint64_t instructionPointer() const { return instructionPointer_; }

private:
    std::uint64_t instructionPointer_;
};

class CrashReportRegisterInfo {
public:
    CrashReportRegisterInfo(std::string registerName, std::uint64_t registerValue)
        : registerName_(std::move(registerName)), registerValue_(registerValue) {}
    const std::string& registerName() const { return registerName_; }  // "rax" … "gs"
    std::uint64_t registerValue() const { return registerValue_; }

private:
    std::string registerName_;
    std::uint64_t registerValue_;
};

class CrashReportThreadInfo {
public:
    CrashReportThreadInfo(long threadNumber, std::vector<CrashReportStackFrameInfo> stackFrames, bool crashed,
                          std::vector<CrashReportRegisterInfo> registers)
        : threadNumber_(threadNumber),
          stackFrames_(std::move(stackFrames)),
          crashed_(crashed),
          registers_(std::move(registers)) {}
    long threadNumber() const { return threadNumber_; }
    const std::vector<CrashReportStackFrameInfo>& stackFrames() const {
        return stackFrames_;
    }  // innermost first
    bool crashed() const { return crashed_; }
    // Only the crashed thread has registers.
    const std::vector<CrashReportRegisterInfo>& registers() const { return registers_; }

private:
    long threadNumber_;
    std::vector<CrashReportStackFrameInfo> stackFrames_;
    bool crashed_;
    std::vector<CrashReportRegisterInfo> registers_;
};

class CrashReportBinaryImageInfo {
public:
    CrashReportBinaryImageInfo(std::uint64_t imageBaseAddress, std::uint64_t imageSize, std::string imageName,
                               std::optional<std::string> imageUUID)
        : imageBaseAddress_(imageBaseAddress),
          imageSize_(imageSize),
          imageName_(std::move(imageName)),
          imageUUID_(std::move(imageUUID)) {}
    std::uint64_t imageBaseAddress() const { return imageBaseAddress_; }
    std::uint64_t imageSize() const { return imageSize_; }       // from the base to the end of its code
    const std::string& imageName() const { return imageName_; }  // the path
    bool hasImageUUID() const { return imageUUID_.has_value(); }
    // The build id in lower-case hexadecimal digits.
    const std::optional<std::string>& imageUUID() const { return imageUUID_; }

private:
    std::uint64_t imageBaseAddress_;
    std::uint64_t imageSize_;
    std::string imageName_;
    std::optional<std::string> imageUUID_;
};

class CrashReport {
public:
    // A report holds the crashed process's threads and images: a few hundred kilobytes. A file larger
    // than this is no report, and is not read to find that out.
    static constexpr std::size_t kLargestFile = std::size_t{64} << 20;

    // Decodes a report file; nullopt with *error when it is not a whole, valid report.
    static std::optional<CrashReport> initWithData(std::span<const std::uint8_t> data,
                                                   platform::Error* error = nullptr);
    // The identity of a report file, made from its bytes without decoding them: the incidentIdentifier
    // a decoded report of these bytes has, the same wherever and whenever they are read.
    static std::string identifierOf(std::span<const std::uint8_t> data);

    const CrashReportSystemInfo& systemInfo() const { return systemInfo_; }
    const CrashReportApplicationInfo& applicationInfo() const { return applicationInfo_; }
    bool hasProcessInfo() const { return processInfo_.has_value(); }
    const std::optional<CrashReportProcessInfo>& processInfo() const { return processInfo_; }
    const CrashReportSignalInfo& signalInfo() const { return signalInfo_; }
    const std::vector<CrashReportThreadInfo>& threads() const { return threads_; }  // in file order
    const std::vector<CrashReportBinaryImageInfo>& images() const { return images_; }
    bool hasExceptionInfo() const { return exceptionInfo_.has_value(); }
    const std::optional<CrashReportExceptionInfo>& exceptionInfo() const { return exceptionInfo_; }

    // The first image whose range [base, base + size) holds address, or nullptr.
    const CrashReportBinaryImageInfo* imageForAddress(std::uint64_t address) const;

    // This report's identifier, made from its bytes: the same report, printed or sent again, or its copy
    // in the crash cache, keeps it.
    const std::string& incidentIdentifier() const { return incidentIdentifier_; }

private:
    CrashReport(CrashReportSystemInfo systemInfo, CrashReportApplicationInfo applicationInfo,
                CrashReportSignalInfo signalInfo)
        : systemInfo_(std::move(systemInfo)),
          applicationInfo_(std::move(applicationInfo)),
          signalInfo_(std::move(signalInfo)) {}
    friend class CrashReportDecoder;

    CrashReportSystemInfo systemInfo_;
    CrashReportApplicationInfo applicationInfo_;
    std::optional<CrashReportProcessInfo> processInfo_;
    CrashReportSignalInfo signalInfo_;
    std::vector<CrashReportThreadInfo> threads_;
    std::vector<CrashReportBinaryImageInfo> images_;
    std::optional<CrashReportExceptionInfo> exceptionInfo_;
    std::string incidentIdentifier_;  // a name-based UUID of the file's bytes
};

}  // namespace crash
