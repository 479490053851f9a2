// The keys of the application's settings in the user-defaults store (platform/UserDefaults.h), each with
// the type of its value and what it means. Their types, defaults and valid values are declared in
// QVPreferenceTable.cpp and registered by QVAppPreferences.h; readers read the store under these names.
// A new setting gets its constant here and its row there.
#pragma once

// Bool: true until the application has run once (kept in the stored file; nothing reads it).
inline constexpr const char* kQVApplicationFirstRunKey = "qax.ApplicationFirstRun";
// Integer: the calculator's angle unit for trigonometry (MathEvaluator's modes: 1 degrees, 2 grads).
inline constexpr const char* kQVMathTrigonometryModeKey = "qax.MathTrigonometryMode";
// Bool: the calculator's own font (kept in the stored file; nothing reads it).
inline constexpr const char* kQVCalcUsesCustomFontKey = "qax.CalcUsesCustomFont";
// Bool: the calculator groups digits (kept in the stored file; nothing reads it).
inline constexpr const char* kQVCalcUsesGroupSeparatorKey = "qax.CalcUsesGroupSeparator";
// Integer: the calculator's trigonometry unit (kept in the stored file; nothing reads it).
inline constexpr const char* kQVCalcTrigonometryUnitKey = "qax.CalcTrigonometryUnit";
// Integer, 0 to QVAppPreferences::kMaximumNumberOfDigits: the fraction digits numbers are shown with.
inline constexpr const char* kQVNumberOfDigitsKey = "qax.NumberOfDigits";
// Integer: how many times the main screen has appeared.
inline constexpr const char* kQVUsageCountKey = "qax.UsageCount";
// Integer: the usage count at which the rating prompt shows; "later" moves it five on.
inline constexpr const char* kQVRateAfterNUsageKey = "qax.RateAfterNUsage";
// Bool: the application's sounds play.
inline constexpr const char* kQVSoundsKey = "qax.Sounds";
// Bool: updates over the internet are allowed (the settings keep it; no row shows it, nothing reads it).
inline constexpr const char* kQVInternetUpdatesKey = "qax.InternetUpdates";
// Bool: the keyboard bar shows above the keyboard while editing.
inline constexpr const char* kQVExtendedKeyboardKey = "qax.ExtendedKeyboard";
// Bool: the query editor has never been opened (its help shows at the first opening).
inline constexpr const char* kQVEditorFirstLaunchKey = "qax.EditorFirstLaunch";
// Bool: the menu, not a category view, showed when the application last went to the background.
inline constexpr const char* kQVLastLaunchMenuKey = "qax.LastLaunchMenu";
// Bool: the keyboard bar's power key gives a square (true) or a cube (false).
inline constexpr const char* kQVSquareChoiceKey = "qax.SquareChoice";
// Integer, a QVConversionUnitType: the category of the last conversion, opened at the next start.
inline constexpr const char* kQVLastLaunchUnitTypeKey = "qax.LastLaunchUnitType";
// Bool: a conversion's values are given as a breakdown over its category's units (1 ft 6 in).
inline constexpr const char* kQVNormalizeInputKey = "qax.NormalizeInput";
// Bool: the editor and the keyboard bar in their fresh style, not the classic one.
inline constexpr const char* kQVFreshKeyboardStyleKey = "qax.FreshKeyboardStyle";
// Bool: the alert about the new standard units has been shown.
inline constexpr const char* kQVNewStandardUnitAlreadyUsedKey = "qax.NewStandardUnitAlreadyUsed";
// Data: the image file bytes of the person the currency view shows, as earlier versions kept them inside
// the settings; moved out to the file kQVPersonPictureFileKey names (QVAppPreferences::personImage).
inline constexpr const char* kQVPersonPictureKey = "qax.PersonPicture";
// String: the file name, beside the settings file, of the person's picture; absent for the bundle's
// picture. The picture is kept apart so that no picture can bring the settings near their cap.
inline constexpr const char* kQVPersonPictureFileKey = "qax.PersonPictureFile";
// String, one per category: the category's current conversion in stored form, under this prefix and the
// category's internal name (QVAppPreferences::keyForConversionForType).
inline constexpr const char* kQVConversionForKeyPrefix = "qax.ConversionFor:";
// Integer, one per menu position 0 to 19: the category at that position, under this prefix and the
// position (QVAppPreferences::keyForConversionIndex).
inline constexpr const char* kQVConversionIndexKeyPrefix = "qax.ConversionIndex:";
