// Conversion factors and decimal arithmetic of QVConversionManager: every non-currency value goes
// through its category's reference unit, with the manager as the decimal behaviour of each step.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "model/units/QVConversionFactorTable.h"
#include "model/units/QVConversionManager.h"

using platform::CalculationError;
using platform::Decimal;

namespace {

constexpr const char* kPi = "3.14159265358979323846264338327950288";
constexpr const char* kHalfCircle = "180.0";
// 180 / kPi to 38 digits. Dividing by the 36-digit pi itself would keep only the few digits of
// left x 10^38 / pi that decimal division gives (1 radian would read 57.29 degrees).
constexpr const char* kDegreesPerRadian = "57.295779513082320876798154814105170409";

// The reciprocal kinds divide a constant by a value that may carry 38 digits from an earlier step
// (2.35214583333333 / 7): plain decimal division would keep only the digits the constant has beyond
// the value's (7 km per UK gallon would read 1 km per litre), so they divide fully. Divisions by a
// stored constant keep the plain division, whose digits the registered default conversions hold.

// A row's kind with its constants.
struct RowValues {
    uint32_t kind;
    Decimal f1;
    Decimal f2;
};

bool needsFactor1(uint32_t kind) {
    return kind != QVFactorReference && kind != QVFactorInverse && kind != QVFactorRadian &&
           kind != QVFactorReaumur && kind != QVFactorRomer;
}

bool needsFactor2(uint32_t kind) {
    return kind == QVFactorMultiplyDivide || kind == QVFactorDelisle || kind == QVFactorFahrenheit ||
           kind == QVFactorNewton;
}

// The constants of each table row as decimals, read from their text the first time a conversion uses
// the row: reading them at every use cost more than the arithmetic they serve, and reading every row
// up front would slow a one-query process. Slots come in chunks made when a row of the chunk is first
// used, so a process touches the memory of the rows it converts with, not of the whole table. A slot
// is written only by the thread that claims it and is read once published; a thread finding it
// claimed but unpublished reads the text itself.
class ParsedFactors {
public:
    static ParsedFactors& shared() {
        static ParsedFactors factors(QVConversionFactorTable().size());
        return factors;
    }

    ParsedFactors(const ParsedFactors&) = delete;
    ParsedFactors& operator=(const ParsedFactors&) = delete;
    ~ParsedFactors() {
        for (std::size_t i = 0; i < chunkCount_; ++i) delete chunks_[i].load(std::memory_order_acquire);
    }

    std::pair<Decimal, Decimal> constants(std::size_t index, const QVConversionFactorEntry& row) {
        Slot& slot = slotAt(index);
        if (slot.state.load(std::memory_order_acquire) == kPublished) return {slot.f1, slot.f2};
        const Decimal f1 = row.factor1 ? Decimal::fromString(row.factor1) : Decimal();
        const Decimal f2 = row.factor2 ? Decimal::fromString(row.factor2) : Decimal();
        std::uint8_t free = kFree;
        if (slot.state.compare_exchange_strong(free, kClaimed, std::memory_order_relaxed)) {
            slot.f1 = f1;
            slot.f2 = f2;
            slot.state.store(kPublished, std::memory_order_release);
        }
        return {f1, f2};
    }

private:
    static constexpr std::uint8_t kFree = 0, kClaimed = 1, kPublished = 2;
    static constexpr std::size_t kChunkRows = 64;
    struct Slot {
        std::atomic<std::uint8_t> state{kFree};
        Decimal f1, f2;
    };
    using Chunk = std::array<Slot, kChunkRows>;

    explicit ParsedFactors(std::size_t rows)
        : chunkCount_((rows + kChunkRows - 1) / kChunkRows),
          chunks_(std::make_unique<std::atomic<Chunk*>[]>(chunkCount_)) {}

    Slot& slotAt(std::size_t index) {
        std::atomic<Chunk*>& cell = chunks_[index / kChunkRows];
        Chunk* chunk = cell.load(std::memory_order_acquire);
        if (!chunk) {
            auto made = std::make_unique<Chunk>();
            // The first thread's chunk wins; a later one drops its own and takes it.
            if (cell.compare_exchange_strong(chunk, made.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                chunk = made.release();
        }
        return (*chunk)[index % kChunkRows];
    }

    std::size_t chunkCount_;
    std::unique_ptr<std::atomic<Chunk*>[]> chunks_;  // null until a row of the chunk is used
};

// Nothing for a missing row or a row without a constant its kind needs.
std::optional<RowValues> rowValues(const QVConversionFactorEntry* row) {
    if (!row) return std::nullopt;
    if ((needsFactor1(row->kind) && !row->factor1) || (needsFactor2(row->kind) && !row->factor2))
        return std::nullopt;
    const auto index = static_cast<std::size_t>(row - QVConversionFactorTable().data());
    auto [f1, f2] = ParsedFactors::shared().constants(index, *row);
    return RowValues{row->kind, f1, f2};
}

}  // namespace

const QVConversionFactorEntry* QVConversionManager::convertFromInfoFromUnit(int unit) const {
    std::span<const QVConversionFactorEntry> rows = QVConversionFactorTable();
    auto it = std::lower_bound(rows.begin(), rows.end(), unit, [](const QVConversionFactorEntry& row, int u) {
        return static_cast<int>(row.unit) < u;
    });
    if (it == rows.end() || static_cast<int>(it->unit) != unit) return nullptr;
    return &*it;
}

std::optional<Decimal> QVConversionManager::SIValueFromUnit(int unit, const Decimal& x) const {
    std::optional<RowValues> row = rowValues(convertFromInfoFromUnit(unit));
    if (!row) return std::nullopt;
    const DecimalBehavior& b = *this;
    const Decimal& f1 = row->f1;
    const Decimal& f2 = row->f2;
    switch (row->kind) {
        case QVFactorReference:
            return x;
        case QVFactorMultiply:
            return x.multiply(f1, b);
        case QVFactorDivide:
            return x.divide(f1, b);
        case QVFactorMultiplyDivide:
            return x.multiply(f1, b).divide(f2, b);
        case QVFactorReciprocal:
            return f1.divideFully(x, b);
        case QVFactorInverse:
            return Decimal::one().divideFully(x, b);
        case QVFactorRadian:
            return siFromRadian(x);
        case QVFactorDividedRadian:
            return siFromRadian(x.divide(f1, b));
        case QVFactorOffset:
            return x.add(f1, b);
        case QVFactorDelisle:
            return f1.subtract(x.divide(f2, b), b);
        case QVFactorFahrenheit:
            return x.add(f1, b).divide(f2, b);
        case QVFactorNewton:
            return x.divide(f1, b).add(f2, b);
        case QVFactorReaumur:
            return x.multiply(Decimal::fromString("1.25"), b).add(Decimal::fromString("273.15"), b);
        case QVFactorRomer:
            return x.subtract(Decimal::fromString("7.5"), b)
                .divide(Decimal::fromString("0.525"), b)
                .add(Decimal::fromString("273.15"), b);
        default:
            return std::nullopt;
    }
}

std::optional<Decimal> QVConversionManager::SIValueToUnit(int unit, const Decimal& s) const {
    // An answer asks for the same value in the same unit more than once (a target's amount, then the
    // conversion's own): the thread's last few results are kept. Units and constants never change.
    struct Recent {
        int unit = 0;
        Decimal s;
        std::optional<Decimal> result;
    };
    thread_local std::array<Recent, 4> recent;
    thread_local std::size_t next = 0;
    auto same = [](const Decimal& a, const Decimal& b) {
        return a.mantissa() == b.mantissa() && a.exponent() == b.exponent() &&
               a.isNegative() == b.isNegative() && a.isNaN() == b.isNaN();
    };
    for (const Recent& entry : recent)
        if (entry.unit == unit && unit != 0 && same(entry.s, s)) return entry.result;
    std::optional<Decimal> result = SIValueToUnitOnce(unit, s);
    recent[next] = {unit, s, result};
    next = (next + 1) % recent.size();
    return result;
}

std::optional<Decimal> QVConversionManager::SIValueToUnitOnce(int unit, const Decimal& s) const {
    std::optional<RowValues> row = rowValues(convertFromInfoFromUnit(unit));
    if (!row) return std::nullopt;
    const DecimalBehavior& b = *this;
    const Decimal& f1 = row->f1;
    const Decimal& f2 = row->f2;
    switch (row->kind) {
        case QVFactorReference:
            return s;
        case QVFactorMultiply:
            return s.divide(f1, b);
        case QVFactorDivide:
            return s.multiply(f1, b);
        case QVFactorMultiplyDivide:
            return s.divide(f1, b).multiply(f2, b);
        case QVFactorReciprocal:
            return f1.divideFully(s, b);
        case QVFactorInverse:
            return Decimal::one().divideFully(s, b);
        case QVFactorRadian:
            return siToRadian(s);
        case QVFactorDividedRadian:
            return siToRadian(s.multiply(f1, b));
        case QVFactorOffset:
            return s.subtract(f1, b);
        case QVFactorDelisle:
            return f1.subtract(s, b).multiply(f2, b);
        case QVFactorFahrenheit:
            return s.multiply(f2, b).subtract(f1, b);
        case QVFactorNewton:
            return s.subtract(f2, b).multiply(f1, b);
        case QVFactorReaumur:
            return s.subtract(Decimal::fromString("273.15"), b).multiply(Decimal::fromString("0.8"), b);
        case QVFactorRomer:
            return s.subtract(Decimal::fromString("273.15"), b)
                .multiply(Decimal::fromString("0.525"), b)
                .add(Decimal::fromString("7.5"), b);
        default:
            return std::nullopt;
    }
}

std::optional<Decimal> QVConversionManager::convertValue(const Decimal& value, int from, int to) const {
    if (typeForUnit(from) != typeForUnit(to)) return Decimal::notANumber();
    std::optional<Decimal> reference = SIValueFromUnit(from, value);
    if (!reference) return std::nullopt;
    return SIValueToUnit(to, *reference);
}

Decimal QVConversionManager::siFromRadian(const Decimal& radians) const {
    return radians.multiply(Decimal::fromString(kDegreesPerRadian), *this);
}

Decimal QVConversionManager::siToRadian(const Decimal& degrees) const {
    return degrees.multiply(Decimal::fromString(kPi), *this).divide(Decimal::fromString(kHalfCircle), *this);
}

bool QVConversionManager::isUnitInvertedFromSI(int unit) const {
    const QVConversionFactorEntry* row = convertFromInfoFromUnit(unit);
    if (!row) return false;
    return row->kind == QVFactorReciprocal || row->kind == QVFactorInverse || row->kind == QVFactorDelisle;
}

bool QVConversionManager::invertedScaleBetween(int a, int b) const {
    return isUnitInvertedFromSI(a) != isUnitInvertedFromSI(b);
}

platform::RoundingMode QVConversionManager::roundingMode() const {
    return platform::RoundingMode::Plain;
}

short QVConversionManager::scale() const {
    return platform::DecimalNoScale;
}

std::optional<Decimal> QVConversionManager::exceptionDuringOperation(platform::DecimalOperation,
                                                                     CalculationError error, const Decimal&,
                                                                     const Decimal&) const {
    switch (error) {
        case CalculationError::Underflow:
            return Decimal::zero();
        // Whatever the sign: a reciprocal unit at 0 reads as the largest number, not as an error.
        case CalculationError::Overflow:
        case CalculationError::DivideByZero:
            return Decimal::maximum();
        default:
            return std::nullopt;
    }
}
