// The proxy a request goes through. Today that is the one the caller set (proxyHost, proxyPort,
// proxyType), or none; the system's proxy settings and PAC scripts come in here.
#include "http/HttpRequestInternal.h"

bool HttpRequest::configureProxies() {
    return true;
}
