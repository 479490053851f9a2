/*
 * Turns HTML into a WebPage: gumbo builds a tree and Builder walks it once. The walk hands a Style
 * down by value, so bold, italic, monospace, preformatting or a link set by a tag reaches only
 * what is inside it. Text goes into the current block, which is opened from pending_ only when
 * text arrives; block tags close it on entry and on exit, list tags keep a stack of counters for
 * item markers, and a picture becomes a block of its own between text blocks. The title comes from
 * a separate search, because the walk skips what is inside title.
 */
#include "ui/services/WebPage.h"

#include "ui/services/WebUrl.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::ui {

namespace {

// walk and titleOf do not read the children of a node this deep, which keeps recursion bounded on
// deeply nested markup.
constexpr size_t kMaximumDepth = 200;  // deeper markup is read as if flat

struct Style {
    bool bold = false, italic = false, monospace = false, preformatted = false;
    // Index into page_.links of the innermost enclosing anchor that has an href; -1 outside every
    // such anchor.
    int link = -1;
};

// Entering or leaving any of these closes the current block, so their text never runs into the
// text around them.
bool isBlock(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_BODY:
            return true;
        default:
            return false;
    }
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Runs of whitespace become one space and blanks at either end vanish: " a \n b " gives "a b".
std::string collapsed(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (isSpace(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

class Builder {
public:
    Builder(std::string baseUrl, const WebPage::ImageLoader& imageLoader)
        : baseUrl_(std::move(baseUrl)), imageLoader_(imageLoader) {}

    // The title is searched first because walk drops the content of title; the final endBlock
    // flushes the last open block. page_ is moved out, so a Builder builds one page.
    WebPage build(const GumboNode* root) {
        page_.title = collapsed(titleOf(root, 0));
        walk(root, Style{}, 0);
        endBlock();
        return std::move(page_);
    }

private:
    void walk(const GumboNode* node, Style style, size_t depth) {
        // Text, whitespace and CDATA all go through addText; comments and other node kinds are
        // dropped by the test below.
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            addText(node->v.text.text, style);
            return;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
            node->type != GUMBO_NODE_TEMPLATE)
            return;
        // A document keeps its children in v.document; elements and templates keep theirs in
        // v.element.
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        // element may change style, which is this call's own copy, so the change covers only this
        // subtree.
        if (node->type == GUMBO_NODE_ELEMENT && !element(node, style, depth)) return;
        if (depth >= kMaximumDepth) return;
        for (unsigned i = 0; i < children.length; ++i)
            walk(static_cast<const GumboNode*>(children.data[i]), style, depth + 1);
        // Runs after the children, closing the block or list the element opened.
        if (node->type == GUMBO_NODE_ELEMENT) leave(node->v.element.tag);
    }

    // Enters an element: sets the style for its content; false when its content is not shown.
    bool element(const GumboNode* node, Style& style, size_t depth) {
        const GumboElement& e = node->v.element;
        switch (e.tag) {
            case GUMBO_TAG_TITLE:
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_NOSCRIPT:
            case GUMBO_TAG_TEMPLATE:
            case GUMBO_TAG_HEAD:
            case GUMBO_TAG_IFRAME:
            case GUMBO_TAG_OBJECT:
                return false;
            case GUMBO_TAG_BR:
                // Opens a block if there is none, so a leading br still gives a line;
                // lastWasBlank_ makes the whitespace after it add no space.
                if (!block_) startBlock();
                block_->text += '\n';
                lastWasBlank_ = true;
                return false;
            case GUMBO_TAG_IMG:
                addImage(node, style);
                return false;
            case GUMBO_TAG_B:
            case GUMBO_TAG_STRONG:
            case GUMBO_TAG_TH:
                style.bold = true;
                break;
            case GUMBO_TAG_I:
            case GUMBO_TAG_EM:
            case GUMBO_TAG_CITE:
            case GUMBO_TAG_VAR:
                style.italic = true;
                break;
            case GUMBO_TAG_CODE:
            case GUMBO_TAG_TT:
            case GUMBO_TAG_KBD:
            case GUMBO_TAG_SAMP:
                style.monospace = true;
                break;
            case GUMBO_TAG_A:
                // Each anchor with an href adds one entry to links, even when the URL repeats; an
                // anchor without href keeps the enclosing link.
                if (const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href")) {
                    page_.links.push_back(resolveUrl(baseUrl_, href->value));
                    style.link = int(page_.links.size()) - 1;
                }
                break;
            case GUMBO_TAG_PRE:
                style.preformatted = true;
                style.monospace = true;
                break;
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
                endBlock();
                // Returns before the block handling below, so the list itself prepares no pending
                // block; the counter starts at 0 and each li raises it.
                lists_.push_back({e.tag == GUMBO_TAG_OL, 0});
                return true;
            default:
                break;
        }
        if (isBlock(e.tag)) {
            // Closes the text so far and resets pending_, so the next text starts a fresh block
            // with this tag's heading level, preformatting and marker.
            endBlock();
            pending_ = WebBlock{};
            if (e.tag >= GUMBO_TAG_H1 && e.tag <= GUMBO_TAG_H6)
                pending_.heading = int(e.tag - GUMBO_TAG_H1) + 1;
            pending_.preformatted = style.preformatted;
            // In ol, li, li the second item gets count 2 and marker "2."; a ul inside an ol gives
            // its items listDepth 2. An li outside any list is a plain block.
            if (e.tag == GUMBO_TAG_LI && !lists_.empty()) {
                auto& list = lists_.back();
                ++list.count;
                pending_.listDepth = int(lists_.size());
                pending_.marker = list.ordered ? std::to_string(list.count) + "." : "•";
            }
        }
        (void)depth;
        return true;
    }

    void leave(GumboTag tag) {
        if (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) {
            endBlock();
            if (!lists_.empty()) lists_.pop_back();
        } else if (isBlock(tag)) {
            endBlock();
        }
    }

    // The text of the first <title>, wherever the parser put it.
    static std::string titleOf(const GumboNode* node, size_t depth) {
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_TITLE) return textOf(node);
        if ((node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) || depth >= kMaximumDepth)
            return {};
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            std::string title = titleOf(static_cast<const GumboNode*>(children.data[i]), depth + 1);
            if (!title.empty()) return title;
        }
        return {};
    }

    // Joins the raw text of every descendant without collapsing; build collapses the title
    // afterwards.
    static std::string textOf(const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) return node->v.text.text;
        if (node->type != GUMBO_NODE_ELEMENT) return {};
        std::string text;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            text += textOf(static_cast<const GumboNode*>(children.data[i]));
        return text;
    }

    void startBlock() {
        block_ = std::move(pending_);
        pending_ = WebBlock{};
        // True, so whitespace at the start of the new block adds no space.
        lastWasBlank_ = true;
    }

    void endBlock() {
        if (block_) {
            // Drop the blank that collapsing leaves at the end.
            while (!block_->text.empty() && block_->text.back() == ' ' && !block_->preformatted)
                block_->text.pop_back();
            // Spans were recorded before the trailing blanks were dropped, so their ends are
            // clamped to the shortened text.
            for (auto& span : block_->spans) span.end = std::min(span.end, block_->text.size());
            // A list item with a marker is kept even with no text, so an empty item still shows
            // its bullet.
            if (!block_->text.empty() || !block_->marker.empty()) page_.blocks.push_back(std::move(*block_));
        }
        block_.reset();
    }

    void addText(std::string_view text, const Style& style) {
        std::string shown;
        // Outside pre, whitespace collapses across text nodes through lastWasBlank_: "a " then "
        // b" gives "a b".
        if (style.preformatted) {
            shown = text;
        } else {
            for (char c : text) {
                if (isSpace(c)) {
                    if (!lastWasBlank_) shown += ' ';
                    lastWasBlank_ = true;
                } else {
                    shown += c;
                    lastWasBlank_ = false;
                }
            }
            // A lone blank with no open block is dropped, so whitespace between blocks opens none.
            if (shown.empty() || (shown == " " && !block_)) return;
        }
        if (!block_) {
            // Preformatted text keeps its blanks in the block it opens, even when no pre tag set
            // pending_ for it.
            pending_.preformatted = pending_.preformatted || style.preformatted;
            startBlock();
            // Drops the blank carried over from before the block; lastWasBlank_ then follows the
            // text's last character.
            if (!style.preformatted && shown.front() == ' ') shown.erase(0, 1);
            lastWasBlank_ = !shown.empty() && shown.back() == ' ';
        }
        const size_t start = block_->text.size();
        block_->text += shown;
        // Only styled text gets a span; plain runs need none.
        if (style.bold || style.italic || style.monospace || style.link >= 0)
            block_->spans.push_back(
                {start, block_->text.size(), style.bold, style.italic, style.monospace, style.link});
    }

    void addImage(const GumboNode* node, const Style& style) {
        const GumboAttribute* src = gumbo_get_attribute(&node->v.element.attributes, "src");
        // Without a src attribute, a loader, or a picture from it, the alt text, if any, is added
        // in the picture's place with the surrounding style.
        std::shared_ptr<Image> image =
            src && imageLoader_ ? imageLoader_(resolveUrl(baseUrl_, src->value)) : nullptr;
        if (!image) {
            // A picture that cannot be shown leaves its text in its place.
            if (const GumboAttribute* alt = gumbo_get_attribute(&node->v.element.attributes, "alt"))
                addText(alt->value, style);
            return;
        }
        // Text after the picture opens a new block from pending_ with the same heading and depth
        // but without the marker, so a list item split by a picture shows its marker at most once.
        WebBlock saved = pending_;
        endBlock();
        WebBlock picture;
        picture.kind = WebBlock::Kind::Image;
        picture.image = std::move(image);
        // A picture inside a link keeps that link's index.
        picture.link = style.link;
        page_.blocks.push_back(std::move(picture));
        pending_ = std::move(saved);
        pending_.marker.clear();
    }

    struct List {
        bool ordered;
        int count;
    };

    std::string baseUrl_;
    // Only a reference: the loader must outlive the Builder, which holds since both live within
    // parse.
    const WebPage::ImageLoader& imageLoader_;
    WebPage page_;
    std::optional<WebBlock> block_;  // the block text goes into now
    // Set up by block tags and taken by startBlock when text arrives, so a block tag with no text
    // adds nothing.
    WebBlock pending_;               // what the next block becomes when text arrives
    std::vector<List> lists_;
    // Starts true so leading whitespace of the page adds no space.
    bool lastWasBlank_ = true;
};

}  // namespace

WebPage WebPage::parse(std::string_view html, const std::string& baseUrl, const ImageLoader& imageLoader) {
    // max_errors 100 caps how many parse errors gumbo records. The tree is destroyed right after
    // building; the page holds its own strings.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 100;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    WebPage page = Builder(baseUrl, imageLoader).build(output->document);
    gumbo_destroy_output(&options, output);
    return page;
}

// One preformatted block with one monospace span over all of it; no title or links, and no markup
// is read.
WebPage WebPage::plainText(std::string_view text) {
    WebPage page;
    WebBlock block;
    block.preformatted = true;
    block.text = text;
    block.spans.push_back({0, block.text.size(), false, false, true, -1});
    page.blocks.push_back(std::move(block));
    return page;
}

}  // namespace platform::ui
