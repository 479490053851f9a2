// A web page as the web view shows it: the HTML parsed (with the recovery rules of HTML5, so any
// markup gives a page) into a flow of blocks: headings, paragraphs, list items, preformatted text and
// pictures, with bold, italic, monospace and link spans over their text. Scripts and styles are left
// out: nothing in a page runs. Pictures are read only from "file:" URLs the web view may read.
#pragma once

#include "ui/Image.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct WebSpan {
    size_t start = 0, end = 0;  // bytes of the block's text
    bool bold = false, italic = false, monospace = false;
    int link = -1;  // index into WebPage::links, or -1
};

struct WebBlock {
    enum class Kind { Text, Image };
    Kind kind = Kind::Text;
    int heading = 0;            // 1..6 for h1..h6, 0 for other text
    int listDepth = 0;          // nesting of the list an item is in; 0 outside lists
    std::string marker;         // "•" or "3." before a list item
    bool preformatted = false;  // blanks and line breaks kept
    std::string text;           // UTF-8
    std::vector<WebSpan> spans;
    std::shared_ptr<Image> image;  // Kind::Image
    int link = -1;                 // a picture inside a link
};

struct WebPage {
    std::string title;  // the text of <title>, blanks collapsed
    std::vector<WebBlock> blocks;
    std::vector<std::string> links;  // resolved against the base URL

    // imageLoader gives the picture of a resolved URL (empty when it has none).
    using ImageLoader = std::function<std::shared_ptr<Image>(const std::string& url)>;
    static WebPage parse(std::string_view html, const std::string& baseUrl, const ImageLoader& imageLoader);
    // Plain text shown as it is.
    static WebPage plainText(std::string_view text);
};

}  // namespace platform::ui
