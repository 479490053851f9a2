// The notifications of the application shell. Posted on the main thread. The model's are in
// model/ModelNotifications.h, the rate sources' in model/currency/CurrencyNotifications.h.
#pragma once

// The number of fraction digits (kQVNumberOfDigitsKey) changed in the settings; no object.
inline constexpr const char* kQVNumberOfDigitsDidChangeNotification = "qax.NumberOfDigitsDidChange";
