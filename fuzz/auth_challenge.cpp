// Authentication challenges of 401 and 407 answers: the input's lines as "WWW-Authenticate" (or
// "Proxy-Authenticate") values, taken up by the strongest scheme, a request signed, and the next
// answer (the same values) weighed. The whole input also serves as the NTLM challenge message
// that answers a negotiate message.
#include "net/HttpAuthentication.h"
#include "platform/Base64.h"

#include "FuzzText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::net::HttpAuthentication;
using platform::net::HttpMessage;

const platform::net::CredentialDictionary kAccount = {
    {platform::net::kHttpAuthenticationUsername, "user"},
    {platform::net::kHttpAuthenticationPassword, "p\xC3\xA4ss"},
    {platform::net::kHttpAuthenticationAccountDomain, "DOMAIN"}};

HttpMessage challengeResponse(int status, const std::vector<std::string>& values) {
    HttpMessage response = HttpMessage::response(status);
    const char* field = status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    for (const std::string& value : values) response.addHeaderField(field, value);
    return response;
}

// Signs two requests, weighing the answer in between, as a request that is challenged again does.
void signTwice(HttpAuthentication& authentication, const HttpMessage& answer) {
    HttpMessage request = *HttpMessage::request("GET", *platform::net::Url::parse("http://server.test/a?b"));
    authentication.setClientNonceForTesting("0a4f113b");
    authentication.setNtlmClientChallengeForTesting(std::vector<std::uint8_t>(8, 0xaa), 0);
    authentication.method();
    authentication.realm();
    authentication.digestAlgorithm();
    authentication.apply(request, kAccount);
    int error = 0;
    if (authentication.isValid(answer, &error)) authentication.apply(request, kAccount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> values;
    for (auto line : fuzzing::linesOf(fuzzing::textOf(data, size))) values.emplace_back(line);
    platform::net::parseAuthenticationChallenges(values);
    for (int status : {401, 407}) {
        const HttpMessage response = challengeResponse(status, values);
        if (auto authentication = HttpAuthentication::createFromResponse(response))
            signTwice(*authentication, response);
    }

    if (auto ntlm = HttpAuthentication::createFromResponse(challengeResponse(401, {"NTLM"}))) {
        const std::string message = platform::base64Encode(std::span<const std::uint8_t>(data, size));
        signTwice(*ntlm, challengeResponse(401, {"NTLM " + message}));
    }
    return 0;
}
