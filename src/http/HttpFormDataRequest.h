// A request that posts an HTML-style form: named text values and named file parts. Its body is
// written when the request builds it: URL-encoded ("application/x-www-form-urlencoded") while there
// are only values, multipart ("multipart/form-data", a fresh random boundary each time, found in no
// name, value or part held in memory) as soon as one file part exists. File parts given by path are
// streamed from disk through a temporary body file, so a large file is never held in memory. Texts go
// out in stringEncoding(); names and file names in the multipart headers have '"', CR and LF written
// as %22, %0D and %0A.
#pragma once

#include "http/HttpRequest.h"
#include "platform/Value.h"

#include <variant>

enum HttpPostFormat { PostFormatMultipart = 0, PostFormatURLEncoded = 1 };

struct HttpFormValue {
    std::string key;
    std::string value;
};

struct HttpFormFile {
    std::string key;
    std::string fileName;
    std::string contentType;
    // Bytes sent as they are, or the path of a file streamed from disk.
    std::variant<HttpData, std::string> data;
};

class HttpFormDataRequest : public HttpRequest {
public:
    explicit HttpFormDataRequest(std::optional<platform::net::Url> url);
    static std::shared_ptr<HttpFormDataRequest> requestWithURL(std::optional<platform::net::Url> url);
    static std::shared_ptr<HttpFormDataRequest> requestWithURL(std::string_view url);

    // --- Text values (numbers and other values go as their text; a missing name adds nothing) ---
    void addPostValue(const platform::Value& value, const std::optional<std::string>& key);
    // Replaces every value of that name, then adds this one at the end.
    void setPostValue(const platform::Value& value, const std::optional<std::string>& key);

    // --- File parts ---
    // Streams the file at path. A missing file (or a folder) fails the request with code 6 "No file
    // exists at <path>". Without a file name the path's last component is sent; without a content
    // type the file's MIME type.
    void addFile(const std::string& path, const std::string& key);
    void addFile(const std::string& path, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    void setFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    // Bytes sent as file name "file", content type "application/octet-stream" unless given. A
    // content type holding CR or LF fails the request with code 6 and adds nothing.
    void addData(HttpData data, const std::string& key);
    void addData(std::variant<HttpData, std::string> data, const std::string& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    void setData(HttpData data, const std::string& key);
    void setData(std::variant<HttpData, std::string> data, const std::string& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);

    // --- Body ---
    void buildPostBody() override;
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    // Appends text in stringEncoding() (nothing when it cannot be written in it).
    void appendPostString(std::string_view text);
    // Percent-escapes every byte of text in stringEncoding() but letters, digits, '-', '_' and '.';
    // "" when the text cannot be written in that encoding.
    std::string encodeURL(std::string_view text) const;

    std::shared_ptr<HttpRequest> copy() const override;

    const std::vector<HttpFormValue>& postData() const { return postData_; }
    void setPostData(std::vector<HttpFormValue> values) {
        postData_ = std::move(values);
        haveParts_ = true;
    }
    const std::vector<HttpFormFile>& fileData() const { return fileData_; }
    void setFileData(std::vector<HttpFormFile> files) {
        fileData_ = std::move(files);
        haveParts_ = true;
    }
    int postFormat() const { return postFormat_; }
    void setPostFormat(int format) { postFormat_ = format; }
    platform::StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(platform::StringEncoding encoding) { stringEncoding_ = encoding; }

private:
    // text as bytes in stringEncoding(); nullopt when it cannot be written in it.
    std::optional<std::vector<std::uint8_t>> encoded(std::string_view text) const;

    std::vector<HttpFormValue> postData_;
    std::vector<HttpFormFile> fileData_;
    bool haveParts_ = false;  // something was added: the form writes the body
    int postFormat_ = PostFormatURLEncoded;
    platform::StringEncoding stringEncoding_ = platform::kUTF8StringEncoding;
};
