// The notifications of the HTTP library.
#pragma once

// A started reachability notifier saw the network change; the object is the Reachability, which
// answers the new state when asked.
inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";
