// The HTTP library's error domain and codes: every failure of a request, and of the companions that
// work for it (compression, files), is a platform::Error of this domain with one of these codes.
#pragma once

inline constexpr const char* kHttpRequestErrorDomain = "HttpRequestErrorDomain";

enum HttpRequestErrorType {
    RequestErrorConnectionFailure = 1,
    RequestErrorTimedOut = 2,
    RequestErrorAuthentication = 3,
    RequestErrorCancelled = 4,
    RequestErrorUnableToCreateRequest = 5,
    RequestErrorInternal = 6,
    RequestErrorApplyingCredentials = 7,
    RequestErrorFileManagement = 8,
    RequestErrorTooManyRedirects = 9,
    RequestErrorUnhandledException = 10,
    RequestErrorCompression = 11,
};
