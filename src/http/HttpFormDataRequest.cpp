/*
 * Builds the body of a form POST from two ordered lists: text fields in postData_, and file or
 * byte parts in fileData_. Each list has add forms, which append, and set forms, which drop every
 * part with the same key and then append. buildPostBody, guarded so that it runs once, picks
 * URL-encoded or multipart, and any file part forces multipart with streaming from disk. Text is
 * turned into bytes by encoded() in stringEncoding_, while file contents go in raw between their
 * part headers. copy carries both lists, the format and the encoding over to a new request.
 */
#include "http/HttpFormDataRequest.h"

#include "platform/Random.h"

#include <sys/stat.h>

#include <algorithm>

using platform::net::Url;

namespace {

constexpr const char* kDefaultContentType = "application/octet-stream";

bool isRegularFile(const std::string& path) {
    // stat follows links, so a link to a regular file is accepted.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name between quotes in a part's headers: a quote or a line break would end it early and let
// the name write headers of its own.
std::string quotedName(std::string_view name) {
    // For example, a"b becomes "a%22b" with the quotes included.
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + "\"";
}

std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(slash + 1);
}

platform::Error internalError(std::string description) {
    return platform::Error(kHttpRequestErrorDomain, RequestErrorInternal, std::move(description));
}

}  // namespace

HttpFormDataRequest::HttpFormDataRequest(std::optional<Url> url) : HttpRequest(std::move(url)) {}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::requestWithURL(std::optional<Url> url) {
    return std::make_shared<HttpFormDataRequest>(std::move(url));
}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::requestWithURL(std::string_view url) {
    return requestWithURL(Url::parse(url));
}

// ---------------------------------------------------------------- Parts

void HttpFormDataRequest::addPostValue(const platform::Value& value, const std::optional<std::string>& key) {
    // Without a key nothing is added, and haveParts_ stays as it was.
    if (!key) return;
    haveParts_ = true;
    // The value's text form, or its description when it has none.
    postData_.push_back({*key, value.toString().value_or(value.description())});
}

void HttpFormDataRequest::setPostValue(const platform::Value& value, const std::optional<std::string>& key) {
    // Every field with this key is removed, so the new value ends up last in order.
    if (key) std::erase_if(postData_, [&](const HttpFormValue& entry) { return entry.key == *key; });
    addPostValue(value, key);
}

void HttpFormDataRequest::addFile(const std::string& path, const std::string& key) {
    addFile(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::addFile(const std::string& path, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    // The file name defaults to the path's last component, and the content type to the file's MIME
    // type, else application/octet-stream.
    if (!isRegularFile(path)) failWithError(internalError("No file exists at " + path));
    addData(path, fileName.value_or(lastPathComponent(path)),
            contentType ? *contentType : mimeTypeForFileAtPath(path).value_or(kDefaultContentType), key);
}

void HttpFormDataRequest::setFile(const std::string& path, const std::string& key) {
    setFile(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    std::erase_if(fileData_, [&](const HttpFormFile& entry) { return entry.key == key; });
    addFile(path, fileName, contentType, key);
}

void HttpFormDataRequest::addData(HttpData data, const std::string& key) {
    // Bare bytes are sent with the file name "file" and application/octet-stream.
    addData(std::move(data), "file", std::nullopt, key);
}

void HttpFormDataRequest::addData(std::variant<HttpData, std::string> data, const std::string& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    std::string type = contentType.value_or(kDefaultContentType);
    // The content type goes verbatim into a part header, so one holding CR or LF is refused and
    // the part is not added.
    if (type.find_first_of("\r\n") != std::string::npos) {
        failWithError(
            internalError("The content type of the form part " + quotedName(key) + " holds a line break"));
        return;
    }
    haveParts_ = true;
    fileData_.push_back({key, fileName, std::move(type), std::move(data)});
}

void HttpFormDataRequest::setData(HttpData data, const std::string& key) {
    setData(std::move(data), "file", std::nullopt, key);
}

void HttpFormDataRequest::setData(std::variant<HttpData, std::string> data, const std::string& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    std::erase_if(fileData_, [&](const HttpFormFile& entry) { return entry.key == key; });
    addData(std::move(data), fileName, contentType, key);
}

// ---------------------------------------------------------------- Body

void HttpFormDataRequest::buildPostBody() {
    // haveBuiltPostBody makes a second call do nothing. Without parts, only the base body is
    // built.
    if (haveBuiltPostBody()) return;
    if (haveParts_) {
        if (!fileData_.empty()) setShouldStreamPostDataFromDisk(true);
        if (postFormat_ == PostFormatURLEncoded)
            buildURLEncodedPostBody();
        else
            buildMultipartFormDataPostBody();
    }
    HttpRequest::buildPostBody();
}

void HttpFormDataRequest::buildURLEncodedPostBody() {
    // URL encoding cannot carry files, so their presence switches postFormat_ to multipart for
    // good.
    if (!fileData_.empty()) {
        postFormat_ = PostFormatMultipart;
        buildMultipartFormDataPostBody();
        return;
    }
    auto charset = platform::StringEncodings::ianaCharsetName(stringEncoding_).value_or("utf-8");
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charset);
    std::string body;
    for (std::size_t i = 0; i < postData_.size(); ++i) {
        const auto& entry = postData_[i];
        // Pairs are joined by "&" only between them: two fields give "k1=v1&k2=v2" with no
        // trailing "&".
        body += encodeURL(entry.key) + "=" + encodeURL(entry.value) + (i + 1 < postData_.size() ? "&" : "");
    }
    appendPostString(body);
}

void HttpFormDataRequest::buildMultipartFormDataPostBody() {
    // A boundary must not occur inside a part, or the part would end there; a random one almost
    // never does, and one that does is drawn again. (Files streamed from disk are not searched.)
    auto occursInParts = [this](const std::string& boundary) {
        auto in = [&](std::string_view text) { return text.find(boundary) != std::string_view::npos; };
        for (const auto& entry : postData_)
            if (in(entry.key) || in(entry.value)) return true;
        for (const auto& file : fileData_) {
            const auto* bytes = std::get_if<HttpData>(&file.data);
            if (in(file.key) || in(file.fileName) ||
                (bytes && in(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))))
                return true;
        }
        return false;
    };
    std::string boundary;
    // Redrawn until the boundary appears in no key, value, file name or in-memory bytes.
    do boundary = "0xKhTmLbOuNdArY-" + platform::uuidString();
    while (occursInParts(boundary));
    auto charset = platform::StringEncodings::ianaCharsetName(stringEncoding_).value_or("utf-8");
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charset + "; boundary=" + boundary);
    std::string separator = "\r\n--" + boundary + "\r\n";

    // Texts are gathered and written in one go up to each file's bytes.
    std::string text = "--" + boundary + "\r\n";
    for (std::size_t i = 0; i < postData_.size(); ++i) {
        text += "Content-Disposition: form-data; name=" + quotedName(postData_[i].key) + "\r\n\r\n";
        text += postData_[i].value;
        // Each part is followed by a separator except the very last part overall.
        if (i + 1 < postData_.size() || !fileData_.empty()) text += separator;
    }
    for (std::size_t i = 0; i < fileData_.size(); ++i) {
        const auto& file = fileData_[i];
        text += "Content-Disposition: form-data; name=" + quotedName(file.key) +
                "; filename=" + quotedName(file.fileName) + "\r\n";
        text += "Content-Type: " + file.contentType + "\r\n\r\n";
        // Pending text is flushed before the file's bytes so that the body keeps its order.
        appendPostString(text);
        text.clear();
        if (const auto* path = std::get_if<std::string>(&file.data))
            appendPostDataFromFile(*path);
        else
            appendPostData(std::get<HttpData>(file.data));
        if (i + 1 < fileData_.size()) text += separator;
    }
    // The closing delimiter adds "--" after the boundary.
    text += "\r\n--" + boundary + "--\r\n";
    appendPostString(text);
}

// Returns nullopt when the text cannot be encoded. appendPostString then appends nothing and
// encodeURL yields "".
std::optional<std::vector<std::uint8_t>> HttpFormDataRequest::encoded(std::string_view text) const {
    // ASCII text is the same bytes in UTF-8, Latin-1 and ASCII: no converter needed.
    bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && (stringEncoding_ == platform::kUTF8StringEncoding ||
                  stringEncoding_ == platform::kISOLatin1StringEncoding ||
                  stringEncoding_ == platform::kASCIIStringEncoding))
        return std::vector<std::uint8_t>(text.begin(), text.end());
    return platform::StringEncodings::encode(text, stringEncoding_);
}

void HttpFormDataRequest::appendPostString(std::string_view text) {
    if (auto bytes = encoded(text)) appendPostData(*bytes);
}

std::string HttpFormDataRequest::encodeURL(std::string_view text) const {
    auto bytes = encoded(text);
    if (!bytes) return {};
    return platform::net::percentEscape(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "-_.");
}

std::shared_ptr<HttpRequest> HttpFormDataRequest::copy() const {
    auto request = std::make_shared<HttpFormDataRequest>(url());
    // The base configuration is copied first; the form lists, format, encoding and method follow.
    copyConfigurationTo(*request);
    request->postData_ = postData_;
    request->fileData_ = fileData_;
    request->haveParts_ = haveParts_;
    request->postFormat_ = postFormat_;
    request->stringEncoding_ = stringEncoding_;
    request->setRequestMethod(requestMethod());
    return request;
}
