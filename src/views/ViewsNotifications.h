// The notifications the category views observe.
#pragma once

// The interface sounds were switched on or off. The object points at a platform::Value holding the new
// state (a boolean), valid while the notification is delivered: read it with QVSoundStateOf.
inline constexpr const char* kQVSoundOnOffNotification = "QVSoundOnOffNotification";
