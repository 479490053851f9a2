// The notifications of query understanding. Posted with no object.
#pragma once

// The address book changed (QVAddressBookManager): the engine analyzer reloads its dictionaries.
inline constexpr const char* kQVAddressBookDidChangeNotification = "QV.AddressBookDidChange";
// The named entities changed: the analyzers are told, as for the address book. Nothing posts it yet.
inline constexpr const char* kQVNamedEntitiesDidChangeNotification = "QV.NamedEntitiesDidChange";
// The text manager told its analyzers of a change (language, address book, named entities).
inline constexpr const char* kQVTextAnalyzerDidChangeNotification = "QV.TextAnalyzerDidChange";
