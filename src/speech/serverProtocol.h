// What the speech session serves the other speech components: here, the logging they all use, one
// line per call, written by the session when the matching logging bit is on.
#pragma once

#include <string>

class serverProtocol {
public:
    virtual ~serverProtocol() = default;

    virtual void logError(const std::string& text) = 0;
    virtual void logAudio(const std::string& text) = 0;
    virtual void logStream(const std::string& text) = 0;
};
