#include "net/HttpMessage.h"
#include "net/HttpParsing.h"
#include "net/InputStream.h"
#include "net/Url.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform::net;

namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST(NetUrl, ParsesItsParts) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int port;  // effective
        const char* user;
        const char* password;
        const char* path;
        const char* query;
        const char* last;
        const char* extension;
    };
    const Case cases[] = {
        {"http://example.org", "http", "example.org", 80, "", "", "", "", "", ""},
        {"https://EXAMPLE.org/", "https", "EXAMPLE.org", 443, "", "", "/", "", "/", ""},
        {"http://u%40x:p%3Aw@host:8080/a/b/rates.tar.gz?x=1&y=2#frag", "http", "host", 8080, "u@x", "p:w",
         "/a/b/rates.tar.gz", "x=1&y=2", "rates.tar.gz", "gz"},
        {"https://[::1]:4443/dir/", "https", "::1", 4443, "", "", "/dir/", "", "dir", ""},
        {"http://127.0.0.1/caf%C3%A9%20au%20lait.txt", "http", "127.0.0.1", 80, "", "", "/café au lait.txt",
         "", "café au lait.txt", "txt"},
        {"http://h/.hidden", "http", "h", 80, "", "", "/.hidden", "", ".hidden", ""},
        {"ftp://h/x", "ftp", "h", 0, "", "", "/x", "", "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->effectivePort(), c.port);
        EXPECT_EQ(url->user().value_or(""), c.user);
        EXPECT_EQ(url->password().value_or(""), c.password);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query().value_or(""), c.query);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
    }
    auto v6 = Url::parse("https://[::1]:4443/dir/?q");
    EXPECT_TRUE(v6->hostIsIpv6());
    EXPECT_EQ(v6->hostHeader(), "[::1]:4443");
    EXPECT_EQ(v6->requestTarget(), "/dir/?q");
    EXPECT_EQ(Url::parse("https://h:443")->hostHeader(), "h");  // the default port is left out
    EXPECT_EQ(Url::parse("http://h")->requestTarget(), "/");

    for (const char* bad : {"http://a b/", "http://h:99999/", "http://[::1/", "%zz://x"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}

TEST(NetUrl, ResolvesReferencesAgainstABase) {
    auto base = Url::parse("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},     {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},   {"/g", "http://a/g"},
        {"//g", "http://g"},         {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"../g", "http://a/b/g"},    {"../../../g", "http://a/g"},
        {"", "http://a/b/c/d;p?q"},  {"https://other:8443/x", "https://other:8443/x"},
    };
    for (const auto& [reference, expected] : cases) {
        auto resolved = base->resolve(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
    EXPECT_FALSE(Url::parse("relative/path")->resolve("x"));  // a relative base resolves nothing
}

TEST(NetUrl, PercentEscapesAllButKeptCharacters) {
    EXPECT_EQ(percentEscape("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
    EXPECT_EQ(percentEscape("a b&c=d/", "/&="), "a%20b&c=d/");
    EXPECT_EQ(percentUnescape("a%20b%2fc%zz%4"), "a b/c%zz%4");
    EXPECT_EQ(percentUnescape(percentEscape("\x01\xff ok")), "\x01\xff ok");
}

TEST(NetHttpMessage, KeepsFieldsInOrderAndFindsThemInAnyCase) {
    auto message = HttpMessage::request("POST", *Url::parse("http://h/x?y"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->setHeaderField("X-First", "1"));
    EXPECT_TRUE(message->addHeaderField("set-cookie", "a=1"));
    EXPECT_TRUE(message->addHeaderField("Set-Cookie", "b=2"));
    EXPECT_TRUE(message->setHeaderField("Accept", "*/*"));
    EXPECT_TRUE(message->setHeaderField("x-first", "one"));  // replaces in place, with the new case
    EXPECT_EQ(message->headerField("X-FIRST"), "one");
    EXPECT_EQ(message->headerField("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(message->headerFieldValues("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_FALSE(message->headerField("Missing"));
    EXPECT_EQ(
        message->serializeHead(),
        "POST /x?y HTTP/1.1\r\nx-first: one\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\nAccept: */*\r\n\r\n");
    message->removeHeaderField("SET-cookie");
    EXPECT_EQ(message->headerFields().size(), 2u);

    auto response = HttpMessage::response(404, "Not Found", kHttpVersion10);
    EXPECT_EQ(response.statusLine(), "HTTP/1.0 404 Not Found");
    response.setHeaderField("Connection", "Keep-Alive, Upgrade");
    EXPECT_TRUE(response.headerFieldHasToken("connection", "keep-alive"));
    EXPECT_FALSE(response.headerFieldHasToken("connection", "close"));
}

TEST(NetHttpMessage, RefusesFieldsThatCouldInjectHeaders) {
    auto message = *HttpMessage::request("GET", *Url::parse("http://h/"));
    for (std::string_view value : {std::string_view("a\r\nX-Injected: 1"), std::string_view("a\nb"),
                                   std::string_view("a\rb"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(message.setHeaderField("X-Value", value));
    for (std::string_view name : {"", "Bad Name", "Bad:Name", "X\r\nY", "Na\nme"}) {
        EXPECT_FALSE(message.setHeaderField(name, "v")) << name;
        EXPECT_FALSE(message.addHeaderField(name, "v")) << name;
    }
    EXPECT_TRUE(message.headerFields().empty());
    EXPECT_FALSE(HttpMessage::request("GET /x", *Url::parse("http://h/")));
}

TEST(NetHttpMessage, ParsesHeadsFedInPieces) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Empty:\r\nX-Spaced:   v  \r\n\r\nBODY";
    for (std::size_t piece : {std::size_t(1), std::size_t(5), response.size()}) {
        HttpHeadParser parser(HttpMessage::Kind::Response);
        std::size_t taken = 0;
        for (std::size_t at = 0; at < response.size() && parser.status() == HttpHeadParser::Status::NeedMore;
             at += piece)
            taken += parser.feed(bytes(std::string_view(response).substr(at, piece)));
        ASSERT_EQ(parser.status(), HttpHeadParser::Status::Complete);
        EXPECT_EQ(response.substr(taken), "BODY");
        EXPECT_EQ(parser.message().statusCode(), 200);
        EXPECT_EQ(parser.message().headerField("x-empty"), "");
        EXPECT_EQ(parser.message().headerField("X-Spaced"), "v");
    }
    HttpHeadParser lf(HttpMessage::Kind::Request);
    lf.feed(bytes("\r\nGET /p?q HTTP/1.0\nHost: h\n\n"));  // a stray CRLF first, bare LF endings
    ASSERT_EQ(lf.status(), HttpHeadParser::Status::Complete);
    EXPECT_EQ(lf.message().method(), "GET");
    EXPECT_EQ(lf.message().target(), "/p?q");
    EXPECT_TRUE(lf.message().isVersion10());

    HttpHeadParser noReason(HttpMessage::Kind::Response);
    noReason.feed(bytes("HTTP/1.1 204\r\n\r\n"));
    EXPECT_EQ(noReason.message().statusCode(), 204);
}

TEST(NetHttpMessage, RefusesMalformedAndOversizedHeads) {
    std::string manyFields = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 201; ++i) manyFields += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string head;
        bool tooLarge = false;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nName : v\r\n\r\n"},  // white space before the colon
        {"HTTP/1.1 200 OK\r\nA: b\r\n folded\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nNo colon\r\n\r\n"},
        {"HTTP/2.0 200 OK\r\n\r\n"},
        {"HTTP/1.1 2000 OK\r\n\r\n"},
        {"ICY 200 OK\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n"},
        {manyFields + "\r\n", true},
        {"HTTP/1.1 200 OK\r\nBig: " + std::string(70000, 'x') + "\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        HttpHeadParser parser(HttpMessage::Kind::Response);
        parser.feed(bytes(c.head));
        EXPECT_EQ(parser.status(), HttpHeadParser::Status::Failed) << c.head.substr(0, 60);
        EXPECT_EQ(parser.error().rfind("header too large", 0) == 0, c.tooLarge) << parser.error();
    }
    std::string exactly200 = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 200; ++i) exactly200 += "X-" + std::to_string(i) + ": v\r\n";
    HttpHeadParser parser(HttpMessage::Kind::Response);
    parser.feed(bytes(exactly200 + "\r\n"));
    EXPECT_EQ(parser.status(), HttpHeadParser::Status::Complete);
}

TEST(NetHttpMessage, FramesBodiesAsRfc9112Says) {
    struct Case {
        std::vector<HeaderField> fields;
        int status;
        const char* method;
        std::optional<BodyFraming::Kind> kind;  // nullopt: a Protocol error
        std::uint64_t length;
    };
    const Case cases[] = {
        {{{"Content-Length", "42"}}, 200, "GET", BodyFraming::Kind::Length, 42},
        {{{"Content-Length", "42, 42"}, {"content-length", "42"}}, 200, "GET", BodyFraming::Kind::Length, 42},
        {{{"Content-Length", "42"}, {"Content-Length", "43"}}, 200, "GET", std::nullopt, 0},
        {{{"Content-Length", "0x2a"}}, 200, "GET", std::nullopt, 0},
        {{{"Content-Length", "-1"}}, 200, "GET", std::nullopt, 0},
        {{{"Content-Length", ""}}, 200, "GET", std::nullopt, 0},
        {{{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}, 200, "GET", std::nullopt, 0},
        {{{"Transfer-Encoding", "gzip, chunked"}}, 200, "GET", BodyFraming::Kind::Chunked, 0},
        {{{"Transfer-Encoding", "gzip"}}, 200, "GET", BodyFraming::Kind::UntilClose, 0},
        {{}, 200, "GET", BodyFraming::Kind::UntilClose, 0},
        {{{"Content-Length", "42"}}, 200, "HEAD", BodyFraming::Kind::None, 0},
        {{{"Content-Length", "42"}}, 204, "GET", BodyFraming::Kind::None, 0},
        {{{"Content-Length", "42"}}, 304, "GET", BodyFraming::Kind::None, 0},
        {{}, 101, "GET", BodyFraming::Kind::None, 0},
    };
    for (const auto& c : cases) {
        auto response = HttpMessage::response(c.status);
        for (const auto& field : c.fields) response.addHeaderField(field.name, field.value);
        std::string error;
        auto framing = responseFraming(response, c.method, &error);
        SCOPED_TRACE(response.serializeHead() + c.method);
        ASSERT_EQ(framing.has_value(), c.kind.has_value()) << error;
        if (!framing) continue;
        EXPECT_EQ(framing->kind, *c.kind);
        EXPECT_EQ(framing->length, c.length);
    }
    auto request = HttpMessage::parsedRequest("POST", "/", "HTTP/1.1");
    std::string error;
    EXPECT_EQ(requestFraming(request, &error)->kind, BodyFraming::Kind::None);  // no body unless announced
}

TEST(NetHttpMessage, DecodesChunkedBodiesWithTrailers) {
    const std::string body =
        "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nExpires: never\r\nX-N: "
        "2\r\n\r\nNEXT";
    for (std::size_t piece : {std::size_t(1), std::size_t(3), body.size()}) {
        ChunkedDecoder decoder;
        std::vector<std::uint8_t> out;
        std::size_t taken = 0;
        for (std::size_t at = 0; at < body.size() && !decoder.done(); at += piece)
            taken += decoder.decode(bytes(std::string_view(body).substr(at, piece)), out);
        ASSERT_TRUE(decoder.done());
        EXPECT_EQ(std::string(out.begin(), out.end()), "Wikipedia in\r\n\r\nchunks.");
        EXPECT_EQ(body.substr(taken), "NEXT");
        EXPECT_EQ(decoder.trailers(), (std::vector<HeaderField>{{"Expires", "never"}, {"X-N", "2"}}));
    }
    for (const char* bad :
         {"zz\r\n", "4\r\nWikiXX\r\n", "-1\r\n", "0\r\nBad trailer\r\n\r\n", "fffffffffffffffff\r\n"}) {
        ChunkedDecoder decoder;
        std::vector<std::uint8_t> out;
        decoder.decode(bytes(bad), out);
        EXPECT_TRUE(decoder.failed()) << bad;
    }
}

TEST(NetInputStream, ReadsDataAndFiles) {
    testsupport::TempHome home;
    std::ofstream(home.path() / "body.txt") << "file body";
    auto data = InputStream::withData(std::vector<std::uint8_t>{'a', 'b', 'c'});
    auto file = InputStream::withFile((home.path() / "body.txt").string());
    for (auto* stream : {data.get(), file.get()}) {
        ASSERT_TRUE(stream->open());
        std::string text;
        std::uint8_t buffer[2];
        long n = 0;
        while ((n = stream->read(buffer)) > 0) text.append(buffer, buffer + n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(stream->status(), InputStream::Status::AtEnd);
        EXPECT_EQ(text, stream == data.get() ? "abc" : "file body");
        stream->close();
        EXPECT_EQ(stream->status(), InputStream::Status::Closed);
    }
    auto missing = InputStream::withFile((home.path() / "missing").string());
    EXPECT_FALSE(missing->open());
    EXPECT_EQ(missing->status(), InputStream::Status::Error);
    ASSERT_TRUE(missing->error());
    EXPECT_EQ(missing->error()->code(), ENOENT);
}
