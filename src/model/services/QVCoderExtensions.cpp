/*
 * Stores a double as the raw bytes of a data value in an archive dictionary and reads them back,
 * checking the stored length before copying.
 */
#include "model/services/QVCoderExtensions.h"

#include "model/services/QVErrorReporter.h"

#include <cstring>

namespace QVCoderExtensions {

void encodeLongDouble(platform::Value::Dictionary& coder, double value, std::string_view key) {
    coder.insert_or_assign(std::string(key), platform::Value::data(&value, sizeof value));
}

double decodeLongDoubleForKey(const platform::Value::Dictionary& coder, std::string_view key) {
    auto found = coder.find(key);
    // A key holding anything but data also reads as 0, without an error report.
    if (found == coder.end() || !found->second.isData()) return 0;
    const platform::Value::Data& bytes = found->second.bytes();
    if (bytes.size() != sizeof(double)) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString(
            "ERROR: not decoding long double correctly");
        return 0;
    }
    double value = 0;
    // Copying into a local double avoids reading the bytes through a differently typed or
    // misaligned pointer.
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

}  // namespace QVCoderExtensions
