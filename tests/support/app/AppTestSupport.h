// Shared set-up of the main screen's element tests: a fresh home, the program start-up with the
// registered settings, virtual time, a phone at scale 1, the interface language, and commands made by
// the real query road (the text manager with the bundle's engine, then the command processor).
#pragma once

#include "model/ModelNotifications.h"
#include "model/commands/QVCommandNode.h"
#include "platform/Bundle.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "query/QueryRunner.h"
#include "startup/Program.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace apptest {

// The interface in a language: its string tables, its locale's numbers and the unit names.
inline void useLanguage(const std::string& language) {
    platform::setPreferredLanguages({language});
    platform::Locale::setCurrentIdentifier(language == "fr" ? "fr_FR" : "en_US");
    platform::Bundle::mainBundle().setLocalizationForTesting(language);
    platform::NotificationCenter::defaultCenter().post(kQVNoteLanguageDidChangeNotification);
}

// The one text manager of the test program (loading the engine once).
inline QVTextManager& textManager() {
    static QVTextManager* manager = new QVTextManager();  // kept to the end: its queue outlives the tests
    return *manager;
}

// The command a query becomes on screen: the only child of the resolved note, or null.
inline std::shared_ptr<QVCommandNode> commandFor(const std::string& query) {
    const QueryAnswer answer = QueryRunner(textManager()).ask(query);
    if (!answer.commandInfo) return nullptr;
    auto root = QVCommandProcessor().contextualize(answer.commandInfo->command);
    if (!root || !root->children() || root->children()->size() != 1) return nullptr;
    return root->children()->front();
}

class AppTest : public uitest::UiTest {
protected:
    void SetUp() override { useLanguage("en"); }
    void TearDown() override {
        useLanguage("en");
        uitest::UiTest::TearDown();
    }

    testsupport::TempHome home_;
    programs::Program program_{"apptest", {.preferences = true, .mainLoop = true}};
};

}  // namespace apptest
