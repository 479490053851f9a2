#include "model/QVPackedTableFile.h"

#include "model/QVAppServices.h"
#include "platform/NotificationCenter.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::filesystem::path QVBundleResourceDirectory() {
    if (const char* dir = std::getenv("QV_BUNDLE_DIR"); dir != nullptr && *dir != '\0') return dir;
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("bundle") : program.parent_path() / "bundle";
}

std::shared_ptr<const QVPackedTableFile> QVPackedTableFile::openResource(const std::string& name, bool backgroundInit) {
    return openFile(QVBundleResourceDirectory() / (name + ".paf"), backgroundInit);
}

std::shared_ptr<const QVPackedTableFile> QVPackedTableFile::openFile(const std::filesystem::path& path,
                                                                     bool backgroundInit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    void* mapping = MAP_FAILED;
    size_t size = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size = static_cast<size_t>(info.st_size);
        mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (mapping == MAP_FAILED) return nullptr;
    return std::shared_ptr<const QVPackedTableFile>(new QVPackedTableFile(mapping, size, backgroundInit));
}

QVPackedTableFile::QVPackedTableFile(void* mapping, size_t size, bool backgroundInit)
    : mapping_(mapping), size_(size),
      reader_(std::make_unique<QVPackedArray>(std::span<const uint8_t>(static_cast<const uint8_t*>(mapping), size),
                                              true, backgroundInit)) {}

QVPackedTableFile::~QVPackedTableFile() {
    reader_.reset();
    ::munmap(mapping_, size_);
}

QVLanguageTable::QVLanguageTable(std::string suffix, bool backgroundInit)
    : suffix_(std::move(suffix)), backgroundInit_(backgroundInit) {
    languageObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        "QV.NoteLanguageDidChange", nullptr, [this](const platform::Notification&) { reload(); }, this);
    reload();
}

QVLanguageTable::~QVLanguageTable() { platform::NotificationCenter::defaultCenter().removeObserver(languageObserver_); }

void QVLanguageTable::reload() {
    table_.store(QVPackedTableFile::openResource(QVAppServices::languageIsoCode() + suffix_, backgroundInit_));
}
