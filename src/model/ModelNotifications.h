// The notifications of the conversion model. Posted on the main thread with no object. The rate
// sources' own is beside their interface (currency/CurrencyNotifications.h).
#pragma once

// The current conversion changed (QVConversionDataManager): units, value with new bounds, a new rate.
inline constexpr const char* kQVDataDidChangeNotification = "tarimo.dataDidChange";
// The current conversion's source value moved within its bounds.
inline constexpr const char* kQVDataSourceValueDidChangeNotification = "tarimo.dataSourceValueDidChange";
// A category's stored conversion was loaded as the current one.
inline constexpr const char* kQVDataDidLoadFromPreferencesNotification = "tarimo.dataDidLoadFromPreferences";
// The language of the unit and currency names changed: the packed name tables and the text manager
// reload for it. The application's language setting posts it; nothing in the model does.
inline constexpr const char* kQVNoteLanguageDidChangeNotification = "QV.NoteLanguageDidChange";
