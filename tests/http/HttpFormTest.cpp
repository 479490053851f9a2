// Form posts: URL-encoded and multipart bodies as a loopback server receives them, the escaping of
// values and part names, the lists' add and set rules, bad parts, copies, and a large file streamed
// from disk.
#include "HttpTesting.h"

#include "http/HttpFormDataRequest.h"

using namespace httptesting;

namespace {

// Fixture with a loopback server that records each request and answers every POST to /form with
// status 200 and a short text body.
class HttpFormTest : public HttpRequestTest {
protected:
    HttpFormTest() {
        server_.on("POST", "/form", [](const RecordedRequest&) { return HttpResponse::text(200, "thanks"); });
    }

    // Sends form and answers what the server received.
    RecordedRequest send(const std::shared_ptr<HttpFormDataRequest>& form) {
        // Runs the request to completion before the server's record is read.
        form->startSynchronous();
        // The streamed description is evaluated only when the check fails, so error() is
        // dereferenced only when it is set.
        EXPECT_FALSE(form->error()) << form->error()->description();
        auto requests = server_.requests();
        EXPECT_FALSE(requests.empty());
        // An empty default request keeps the later checks failing instead of reading from an empty
        // list.
        return requests.empty() ? RecordedRequest{} : requests.back();
    }

    std::shared_ptr<HttpFormDataRequest> form() {
        return HttpFormDataRequest::requestWithURL(server_.url("/form"));
    }

    static std::string boundaryOf(const RecordedRequest& request) {
        std::string type = request.header("Content-Type").value_or("");
        auto at = type.find("boundary=");
        // 9 is the length of "boundary=", so the rest of the header after it is returned; with no
        // boundary parameter the result is empty.
        return at == std::string::npos ? "" : type.substr(at + 9);
    }

    LoopbackHttpServer server_;
};

}  // namespace

TEST_F(HttpFormTest, ValuesAloneAreURLEncoded) {
    auto request = form();
    // The value comes first and the key second. Pairs keep insertion order in the body, a number
    // is written as 2.5, and a value with no key is left out entirely.
    request->addPostValue("1", "a");
    request->addPostValue(2.5, "b");
    request->addPostValue("x y&z", "c d");
    request->addPostValue("ignored", std::nullopt);
    auto received = send(request);
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // Keys and values are percent-encoded, with %20 for the space and %26 for the ampersand, then
    // joined by = and &.
    EXPECT_EQ(received.bodyText(), "a=1&b=2.5&c%20d=x%20y%26z");

    struct Case {
        const char* text;
        platform::StringEncoding encoding;
        const char* encoded;
    };
    // Each case sets the encoding on the same request and checks encodeURL alone: punctuation is
    // escaped, letters, digits and -_. pass through, UTF-8 text is escaped byte by byte, Latin-1
    // turns é into the single byte E9, and text that Latin-1 cannot hold yields an empty string.
    const Case cases[] = {
        {":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`", platform::kUTF8StringEncoding,
         "%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
        {"AZaz09-_.", platform::kUTF8StringEncoding, "AZaz09-_."},
        {"caf\xc3\xa9\n", platform::kUTF8StringEncoding, "caf%C3%A9%0A"},
        {"caf\xc3\xa9", platform::kISOLatin1StringEncoding, "caf%E9"},
        {"\xe2\x82\xac", platform::kISOLatin1StringEncoding, ""},  // no euro sign in Latin-1
    };
    for (const auto& c : cases) {
        request->setStringEncoding(c.encoding);
        EXPECT_EQ(request->encodeURL(c.text), c.encoded) << c.text;
    }

    auto latin = form();
    latin->setStringEncoding(platform::kISOLatin1StringEncoding);
    // The UTF-8 source literal is converted to Latin-1 before escaping, and the charset in the
    // header follows the chosen encoding.
    latin->addPostValue("\xc3\xa9t\xc3\xa9", "saison");
    auto latinReceived = send(latin);
    EXPECT_EQ(latinReceived.header("Content-Type"), "application/x-www-form-urlencoded; charset=iso-8859-1");
    EXPECT_EQ(latinReceived.bodyText(), "saison=%E9t%E9");
}

TEST_F(HttpFormTest, AFilePartMakesTheFormMultipart) {
    auto request = form();
    request->addPostValue("1", "a");
    // One data part switches the whole form to multipart. The value parts are written before it,
    // every line ends in CRLF, and the body ends with the boundary followed by --.
    request->addData(bytes("file bytes"), "f");
    auto received = send(request);
    EXPECT_EQ(request->postFormat(), PostFormatMultipart);
    std::string boundary = boundaryOf(received);
    EXPECT_TRUE(boundary.starts_with("0xKhTmLbOuNdArY-")) << boundary;
    // 16 is the length of the fixed prefix, so 36 more characters follow it.
    EXPECT_EQ(boundary.size(), 16u + 36u);
    EXPECT_EQ(received.header("Content-Type"), "multipart/form-data; charset=utf-8; boundary=" + boundary);
    EXPECT_EQ(received.bodyText(), "--" + boundary +
                                       "\r\n"
                                       "Content-Disposition: form-data; name=\"a\"\r\n"
                                       "\r\n"
                                       "1\r\n"
                                       "--" +
                                       boundary +
                                       "\r\n"
                                       "Content-Disposition: form-data; name=\"f\"; filename=\"file\"\r\n"
                                       "Content-Type: application/octet-stream\r\n"
                                       "\r\n"
                                       "file bytes\r\n"
                                       "--" +
                                       boundary + "--\r\n");

    // A copy built from the same parts gets a boundary of its own.
    auto original = form();
    original->addData(bytes("x"), "f");
    // copy returns the base request type, hence the cast; the copy keeps the one file part but
    // gets a different boundary when sent.
    auto copy = std::static_pointer_cast<HttpFormDataRequest>(original->copy());
    EXPECT_EQ(copy->fileData().size(), 1u);
    auto first = boundaryOf(send(original));
    auto second = boundaryOf(send(copy));
    EXPECT_NE(first, second);
}

TEST_F(HttpFormTest, NamesCannotWriteHeadersOfTheirOwn) {
    auto request = form();
    // The arguments are data, file name, content type and key. Double quotes become %22, CR %0D
    // and LF %0A in both the key and the file name, while spaces, colons and semicolons stay, so
    // neither name can end its quoting or its header line.
    request->addData(bytes("x"), "evil\"; name=\"other\r\nX-Injected: 1", std::nullopt, "f\"\n");
    auto body = send(request).bodyText();
    EXPECT_NE(body.find("name=\"f%22%0A\"; filename=\"evil%22; name=%22other%0D%0AX-Injected: 1\"\r\n"),
              std::string::npos)
        << body;

    auto badType = form();
    // A content type containing a line break is refused: the request fails with an internal error
    // and the part is not kept.
    badType->addData(bytes("x"), "x.txt", "text/plain\r\nX-Injected: 1", "f");
    badType->startSynchronous();
    EXPECT_EQ(errorCode(*badType), RequestErrorInternal);
    EXPECT_TRUE(badType->fileData().empty());
}

TEST_F(HttpFormTest, ListsAddAndReplaceByName) {
    auto request = form();
    request->addPostValue("1", "n");
    request->addPostValue("2", "other");
    request->addPostValue("3", "n");
    request->addPostValue("4", "n");
    // setPostValue drops every earlier pair with key n, wherever it stood, and appends one, so the
    // surviving other comes first and n holds 5.
    request->setPostValue("5", "n");
    ASSERT_EQ(request->postData().size(), 2u);
    EXPECT_EQ(request->postData()[0].key, "other");
    EXPECT_EQ(request->postData()[1].key, "n");
    EXPECT_EQ(request->postData()[1].value, "5");

    request->addData(bytes("a"), "f");
    request->addData(bytes("b"), "f");
    // setData replaces file parts by key in the same way, and a data part with no file name or
    // type gets the defaults checked below.
    request->setData(bytes("c"), "f");
    ASSERT_EQ(request->fileData().size(), 1u);
    EXPECT_EQ(std::get<HttpData>(request->fileData()[0].data), bytes("c"));
    EXPECT_EQ(request->fileData()[0].fileName, "file");
    EXPECT_EQ(request->fileData()[0].contentType, "application/octet-stream");

    // No parts at all: the plain request's body alone, no form header.
    auto empty = form();
    // With no parts the request sends only its own empty body and adds no Content-Type.
    empty->setRequestMethod("POST");
    auto received = send(empty);
    EXPECT_FALSE(received.header("Content-Type"));
    EXPECT_EQ(received.bodyText(), "");
}

TEST_F(HttpFormTest, FilePartsAreTypedByTheirExtension) {
    // Types come from the extension regardless of case; no extension or an unknown one falls back
    // to application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "text/plain"},
        {"photo.PNG", "image/png"},
        {"README", "application/octet-stream"},
        {"data.unknownext", "application/octet-stream"},
    };
    for (auto [name, type] : cases) {
        writeFile(home_.path() / name, "x");
        auto request = form();
        request->addFile((home_.path() / name).string(), "f");
        ASSERT_EQ(request->fileData().size(), 1u) << name;
        EXPECT_EQ(request->fileData()[0].contentType, type) << name;
    }
    // A type the caller names wins.
    auto named = form();
    // The arguments are path, file name, content type and key; the named type replaces the one the
    // extension would give.
    named->addFile((home_.path() / "notes.txt").string(), std::nullopt, "text/markdown", "f");
    EXPECT_EQ(named->fileData()[0].contentType, "text/markdown");
}

TEST_F(HttpFormTest, MissingFilesFailTheRequest) {
    // A path that does not exist and a path that is a directory are both refused by addFile
    // itself, which sets the error before anything is sent.
    for (const std::string& path : {(home_.path() / "missing.txt").string(), home_.path().string()}) {
        auto request = form();
        request->addFile(path, "f");
        ASSERT_TRUE(request->error()) << path;
        EXPECT_EQ(errorCode(*request), RequestErrorInternal);
        EXPECT_EQ(request->error()->description(), "No file exists at " + path);
        request->startSynchronous();
        // The count stays zero across both iterations because neither request is transmitted.
        EXPECT_EQ(server_.requestCount(), 0u);
    }
}

TEST_F(HttpFormTest, LargeFilesAreStreamedFromDisk) {
    auto path = home_.path() / "large.bin";
    // 10 MiB of patterned content; the checks below show that the body was built in a file.
    std::string content = pattern(10 * 1024 * 1024);
    writeFile(path, content);
    auto request = form();
    request->addPostValue("report", "kind");
    request->addFile(path.string(), "attachment");
    auto received = send(request);
    // The body went through a file: nothing of it was held in memory.
    EXPECT_FALSE(request->postBody());
    // postLength still counts the full body that was sent and matches the bytes the server got.
    EXPECT_EQ(request->postLength(), received.body.size());
    std::string body = received.bodyText();
    std::string head =
        "Content-Disposition: form-data; name=\"attachment\"; filename=\"large.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    auto start = body.find(head);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(body.compare(start + head.size(), content.size(), content), 0);
    // The file part is last, so its content is followed only by the closing boundary line.
    EXPECT_EQ(body.substr(start + head.size() + content.size()), "\r\n--" + boundaryOf(received) + "--\r\n");
    // The temporary body file is removed once the request is done.
    EXPECT_EQ(temporaryFileCount(), 0u);
}
