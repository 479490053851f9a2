// Reading contacts from vCard files: unfolding, escapes, the properties the address book needs, and
// refusal of damaged files without losing the good ones beside them.
#include "query/addressbook/VCardReader.h"

#include "platform/Base64.h"
#include "platform/Log.h"
#include "support/MemoryBudget.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

using addressbook::parseVCards;
using addressbook::VCardContact;

namespace {

TEST(VCardReader, ReadsNamesWithUnfoldingEscapesAndParameters) {
    const std::string text =
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:u-1\r\nFN:Anne-Marie\r\n  Lef\xC3\xA8vre\r\n"
        "N;CHARSET=UTF-8:Lef\xC3\xA8vre;Anne-Marie;;Dr;\r\n"
        "NICKNAME:Annie, Mimi\\, la grande ,\r\n"
        "item2.ORG:Caf\xC3\xA9 du Port\\; SARL;Cuisine\r\n"
        "X-NOTE;X-P=\"a:b\":line one\\nline two\r\n"
        "END:VCARD\r\n"
        "begin:vcard\nfn:Group One\nkind:GROUP\nend:vcard\n";
    std::string error;
    auto cards = parseVCards(text, &error);
    ASSERT_TRUE(cards) << error;
    ASSERT_EQ(cards->size(), 2u);
    const VCardContact& anne = (*cards)[0];
    EXPECT_EQ(anne.kind, VCardContact::Kind::Individual);
    EXPECT_EQ(anne.uid, "u-1");
    EXPECT_EQ(anne.formattedName, "Anne-Marie Lef\xC3\xA8vre");
    EXPECT_EQ(anne.familyName, "Lef\xC3\xA8vre");
    EXPECT_EQ(anne.givenName, "Anne-Marie");
    EXPECT_EQ(anne.nicknames, (std::vector<std::string>{"Annie", "Mimi, la grande"}));
    EXPECT_EQ(anne.organization, "Caf\xC3\xA9 du Port; SARL");
    EXPECT_EQ((*cards)[1].kind, VCardContact::Kind::Group);
    EXPECT_EQ((*cards)[1].formattedName, "Group One");
}

TEST(VCardReader, DecodesQuotedPrintableValuesOfVersionTwoOne) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:2.1\r\n"
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dupr=C3=A9;=C3=89lo=\r\ndie;;;\r\n"
        "FN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:=C9lodie Dupr=E9 =3D=\r\n\r\n"
        "ORG:Caf=C3=A9\r\n"
        "END:VCARD\r\n";
    std::string error;
    auto cards = parseVCards(text, &error);
    ASSERT_TRUE(cards) << error;
    ASSERT_EQ(cards->size(), 1u);
    EXPECT_EQ((*cards)[0].familyName, "Dupr\xC3\xA9");
    EXPECT_EQ((*cards)[0].givenName, "\xC3\x89lodie");
    EXPECT_EQ((*cards)[0].formattedName, "\xC3\x89lodie Dupr\xC3\xA9 =");
    EXPECT_EQ((*cards)[0].organization, "Caf=C3=A9");  // not declared quoted-printable: taken as written

    EXPECT_FALSE(parseVCards("BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:Ren=E9\nEND:VCARD\n", &error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
}

TEST(VCardReader, RefusesMalformedText) {
    const char* cases[] = {
        "",
        "no card here\n",
        "BEGIN:VCARD\nFN:Open\n",                            // never ended
        "BEGIN:VCARD\nBEGIN:VCARD\nEND:VCARD\nEND:VCARD\n",  // nested
        "END:VCARD\n",                                       // end without a card
        "FN:Outside\nBEGIN:VCARD\nEND:VCARD\n",              // property outside a card
        "BEGIN:VCARD\nFN Missing colon\nEND:VCARD\n",        // no value
        " folded first\nBEGIN:VCARD\nEND:VCARD\n",           // continuation of nothing
        "BEGIN:VCARD\n:no name\nEND:VCARD\n",                // empty property name
        "BEGIN:VCARD\nFN:Ren\xE9\nEND:VCARD\n",              // Latin-1, not UTF-8
        "BEGIN:VCARD\nFN:\xC0\xAF\nEND:VCARD\n",             // overlong encoding
        "BEGIN:VCARD\nFN:\xED\xA0\x80\nEND:VCARD\n",         // encoded surrogate
        "BEGIN:VCARD\nFN:cut \xE2\x82",                      // truncated sequence at the end
        "BEGIN:VCALENDAR\nEND:VCALENDAR\n",
    };
    for (const char* text : cases) {
        std::string error;
        EXPECT_FALSE(parseVCards(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A PHOTO is kept only as the bytes of a PNG or JPEG file of at most 1 MiB given inline in valid
// base64; any other PHOTO leaves the card without a picture, and the card is still read.
TEST(VCardReader, KeepsInlinePicturesAndDropsBadOrOversizedOnes) {
    const std::string png(
        "\x89PNG\r\n\x1A\n"
        "pixels",
        14);
    const std::string jpeg(
        "\xFF\xD8\xFF\xE0"
        "jfif",
        8);
    const std::string png64 = platform::base64Encode(png);
    std::string oversized = png;
    oversized.resize(addressbook::kMaximumPhotoBytes + 1, 'x');
    std::string largest = png;
    largest.resize(addressbook::kMaximumPhotoBytes, 'x');
    struct Case {
        std::string line;
        std::string photo;
    };
    const Case cases[] = {
        {"PHOTO:data:image/png;base64," + png64, png},                         // vCard 4
        {"PHOTO;ENCODING=b;TYPE=JPEG:" + platform::base64Encode(jpeg), jpeg},  // vCard 3
        {"PHOTO;ENCODING=BASE64;TYPE=PNG:" + png64.substr(0, 8) + "\r\n " + png64.substr(8),
         png},                                                                         // 2.1, folded
        {"PHOTO;ENCODING=b:" + platform::base64Encode(largest), largest},              // at the limit
        {"PHOTO;ENCODING=b:" + platform::base64Encode(oversized), ""},                 // over it
        {"PHOTO;ENCODING=b:" + png64.substr(0, 8) + "*" + png64.substr(9), ""},        // not base64
        {"PHOTO;ENCODING=b:" + png64.substr(0, png64.size() - 1), ""},                 // cut short
        {"PHOTO;ENCODING=b:" + platform::base64Encode(std::string("GIF89a...")), ""},  // not PNG or JPEG
        {"PHOTO;VALUE=uri:https://example.org/me.png", ""},  // elsewhere: not fetched
        {"PHOTO:data:image/png," + png64, ""},               // data URI, not base64
    };
    for (const Case& c : cases) {
        std::string error;
        auto cards = parseVCards("BEGIN:VCARD\r\nFN:Pat\r\n" + c.line + "\r\nEND:VCARD\r\n", &error);
        ASSERT_TRUE(cards) << error << " " << c.line.substr(0, 60);
        ASSERT_EQ(cards->size(), 1u);
        EXPECT_EQ((*cards)[0].formattedName, "Pat");
        EXPECT_EQ(std::string((*cards)[0].photo.begin(), (*cards)[0].photo.end()), c.photo)
            << c.line.substr(0, 60);
    }
}

TEST(VCardReader, FolderSkipsDamagedFilesWithALogLineAndKeepsTheRest) {
    std::vector<std::string> warnings;
    platform::setLogSink([&](platform::LogLevel level, std::string_view line) {
        if (level == platform::LogLevel::Warning) warnings.emplace_back(line);
    });
    auto contacts = addressbook::readVCardFolder(testsupport::fixturesDir() / "query" / "contacts");
    platform::setLogSink(nullptr);

    std::vector<std::string> names;
    for (const auto& card : contacts) names.push_back(card.formattedName);
    EXPECT_EQ(names, (std::vector<std::string>{"Alice Z\xC3\xA9phyrine Dubois", "Bob Martin", "Bob Stone",
                                               "Climbing Club",
                                               "Mallory\nevil,.N+Hum:ms/x=", "Zorblax Industries"}));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("broken-latin1.vcf"), std::string::npos);
    EXPECT_NE(warnings[1].find("broken-no-end.vcf"), std::string::npos);
    // Cards without UID get one of their own, distinct within a file.
    EXPECT_EQ(contacts[1].uid, "bob-and-bob.vcf#0");
    EXPECT_EQ(contacts[2].uid, "bob-and-bob.vcf#1");

    EXPECT_TRUE(
        addressbook::readVCardFolder(testsupport::fixturesDir() / "query" / "no-such-folder").empty());
}

// The contacts folder is a person's: a .vcf far larger than any address book (a stray disk image) is
// skipped with its warning, not read whole, and the cards beside it still read.
TEST(VCardReader, AFileFarLargerThanAnyAddressBookIsSkippedNotReadWhole) {
    testsupport::TempHome home;
    const auto folder = home.path() / "contacts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n";
    std::ofstream(folder / "huge.vcf") << "BEGIN:VCARD\r\n";
    std::filesystem::resize_file(folder / "huge.vcf", std::uintmax_t{1} << 30);  // sparse
    const auto result = testsupport::runsWithinMemory(std::size_t{256} << 20, [&] {
        std::string said;
        platform::setLogSink(
            [&](platform::LogLevel, std::string_view line) { said += std::string(line) + "\n"; });
        const auto contacts = addressbook::readVCardFolder(folder);
        platform::setLogSink(nullptr);
        return said + std::to_string(contacts.size()) + " cards";
    });
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_NE(result.output.find("huge.vcf"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("1 cards"), std::string::npos) << result.output;
}

}  // namespace
