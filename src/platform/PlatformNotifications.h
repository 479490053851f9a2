// The notifications the platform posts about the application, its keyboard and the device, as the
// phone platform names them. Their observers live in the subsystems; what stands in for the platform
// (a program, the application, a test) posts them.
#pragma once

// The application became active: at launch and each time it comes back to the foreground.
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
// The system is short of memory: caches that can be rebuilt are emptied.
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
// The keyboard is about to show.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
// The device turned.
inline constexpr const char* kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";
// The application's life, in the order they come: launched; active, about to stop being active;
// in the background, about to come back; about to end. Posted with no object.
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
