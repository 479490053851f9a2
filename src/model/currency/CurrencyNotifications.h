// The notification of the currency rate sources, beside their interface
// (QVCurrencyConversionProviderProtocol.h). Posted on the main thread.
#pragma once

// New rates: with a QVCurrencyConversionInfo as object for one pair's new web quote, with no object
// when a new rate file replaced the rates as a whole.
inline constexpr const char* kQVCurrencyConversionSourceDidChangeNotification =
    "qv.CurrencyConversionSourceDidChange";
