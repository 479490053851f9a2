// Rate files for the tests: the writer-made fixtures of the build tree, the shipped file, byte
// patches that make damaged or unusual copies of them, and zip archives to serve them in.
#pragma once

#include "rates/RateFile.h"
#include "support/TempHome.h"
#include "support/ZipTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ratestest {

// Where the rate server keeps its summaries: fetched on demand, and at start-up.
inline const std::string kSummaryPath = "/currency/currency_summary_ondemand.txt";
inline const std::string kStartUpSummaryPath = "/currency/currency_summary_startup.txt";

using Bytes = std::vector<std::uint8_t>;

inline Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::filesystem::path fixturePath(const std::string& name) {
    return testsupport::buildDir() / "tests/rates/fixtures" / (name + ".cpi");
}

// A writer-made fixture: format1, format2, format3, short, flagged, revision2, offset144. Their tables
// (tests/fixtures/rates) hold CHF 0.875, EUR 0.8, GBP 0.75, JPY 160, KWD 0.25, USD 1 per dollar,
// quotes USD JPY 240 and GBP CHF 1.17, and the derived FRF (6.55957 per euro) and TWO (2 dollars).
inline Bytes fixture(const std::string& name) {
    return readBytes(fixturePath(name));
}

inline Bytes shippedFile() {
    return readBytes(testsupport::bundleDir() / "CurrencyConversionCollectionDefault.cpi");
}

inline std::uint32_t u32(const Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void setU32(Bytes& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
inline void setF32(Bytes& b, std::size_t at, float v) {
    std::memcpy(b.data() + at, &v, 4);
}

// Header fields.
constexpr std::size_t kCount = 112, kCodeOffset = 116, kRateOffset = 120, kLength = 124, kRevision = 128,
                      kDerivedCount = 136, kDerivedOffset = 140, kFlags = 144;

// Offset of base rate i (formats 2 and 3).
inline std::size_t baseRateAt(const Bytes& b, std::uint32_t i) {
    return u32(b, kRateOffset) + 4 * i;
}

// Puts the correction value into pair k of a format 3 file: exponent, high and low byte planes.
inline void setFormat3Correction(Bytes& b, std::uint64_t k, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint64_t n = u32(b, kCount), pairs = n * (n - 1);
    const std::size_t planes = u32(b, kRateOffset) + 4 * n;
    const std::uint32_t m = (bits >> 31) << 15 | ((bits >> 8) & 0x7FFF);
    b[planes + k] = static_cast<std::uint8_t>(bits >> 23);
    b[planes + pairs + k] = static_cast<std::uint8_t>(m >> 8);
    b[planes + 2 * pairs + k] = static_cast<std::uint8_t>(m);
}

// The file with one currency's base rate (units per US dollar, formats 2 and 3) set to perDollar.
inline Bytes withBaseRate(Bytes file, const std::string& code, float perDollar) {
    std::uint32_t index = 0;
    if (!rate_file_code_index(file.data(), file.size(), code, &index))
        throw std::runtime_error(code + " is not in the file");
    setF32(file, baseRateAt(file, index), perDollar);
    return file;
}

// The file with its date text replaced (at most 31 bytes; the time stamp stays).
inline Bytes withDateText(Bytes file, const std::string& text) {
    std::memset(file.data() + 80, 0, 32);
    std::memcpy(file.data() + 80, text.data(), std::min<std::size_t>(text.size(), 31));
    return file;
}

// A fixture as a downloaded file in use: dated after the shipped rates (2024-12-31T16:00:00Z), which
// otherwise answer in its place. Its time stamp stays the fixture's.
inline constexpr const char* kDownloadedDate = "2024-12-31T20:00:00Z";
inline Bytes downloadedFixture(const std::string& name) {
    return withDateText(fixture(name), kDownloadedDate);
}

// A file a rate server may send and an update installs: the shipped one with EUR at eurPerDollar
// (0.8 as in the fixture tables; the shipped file says about 0.96), dated date.
inline Bytes downloadableFile(float eurPerDollar = 0.8f, const std::string& date = "2026-12-01T09:00:00Z") {
    return withDateText(withBaseRate(shippedFile(), "EUR", eurPerDollar), date);
}

inline std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The bytes of a zip archive of the members (name, content).
inline std::string zipOf(const std::vector<std::pair<std::string, std::string>>& members) {
    testsupport::TempHome scratch;
    const auto path = scratch.path() / "a.zip";
    modeltest::writeZip(path, members);
    return modeltest::readText(path);
}

// Number of pair (s, t) in a table of n currencies.
inline std::uint64_t pairIndex(std::uint32_t n, std::uint32_t s, std::uint32_t t) {
    return std::uint64_t(s) * (n - 1) + (t < s ? t : t - 1);
}

// What a rate source (file manager or provider) says of a derived currency.
struct Derivation {
    std::string base;
    int operand = 0;
    float factor = 0;
    bool operator==(const Derivation&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Derivation& d) {
    return out << d.base << " operand " << d.operand << " factor " << d.factor;
}
template <class Source>
std::optional<Derivation> derivationIn(Source& source, const std::string& code) {
    Derivation d;
    if (!source.isDerivedCurrency(code, d.base, d.operand, d.factor)) return std::nullopt;
    return d;
}

}  // namespace ratestest
