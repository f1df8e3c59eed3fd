// What reaches the user when a file fails: a Dutch sentence, never the library's words.

#include "common/errors.hpp"
#include "screens/shell/user_messages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace slik::screens {
namespace {

// One row of the table below. The message is a callable, so each error is built and translated
// when the loop reaches its row, and the label only shows up when a row fails.
struct Case {
    const char* what;
    std::function<QString()> message;
    const char* expected;
};

TEST(UserMessages, LibraryAndSystemTextsBecomeDutchAndOurOwnStay) {
    const std::vector<Case> cases = {
        {"a parse error of the JSON library",
         [] {
             // A plain runtime_error carries no JSON type, so the text is the only clue that this
             // is a parse failure.
             return failure_in_dutch(std::runtime_error(
                 "[json.exception.parse_error.101] parse error at line 1, column 80: "
                 "syntax error while parsing value - unexpected end of input"));
         },
         "het bestand is beschadigd: de inhoud is geen leesbare JSON"},
        {"our Dutch message quoting the library",
         [] {
             // The Dutch sentence stays, capital included, while the bracketed library quote is
             // cut off together with the space before it.
             return failure_in_dutch(ValueError(
                 "Het bestand is beschadigd: geen leesbare JSON ([json.exception.parse_error.101] "
                 "parse error at line 1, column 80)"));
         },
         "Het bestand is beschadigd: geen leesbare JSON"},
        {"the atomic write refused",
         [] {
             // Neither the path nor the English words may survive; the refused permission decides
             // the sentence, although the error's type speaks of a missing entry.
             return failure_in_dutch(
                 MissingEntryError("cannot save /data/a.slikwijzer: open: Permission denied"));
         },
         "u hebt geen rechten om in die map of dat bestand te schrijven"},
        {"a full disk as a system error",
         [] {
             return failure_in_dutch(std::filesystem::filesystem_error(
                 "copy", std::make_error_code(std::errc::no_space_on_device)));
         },
         "de schijf is vol"},
        {"our own Dutch message",
         [] { return failure_in_dutch(ValueError("Een antwoord ontbreekt: Zand fractie")); },
         "Een antwoord ontbreekt: Zand fractie"},
        {"an English text nobody knows",
         [] { return failure_in_dutch(std::runtime_error("basic_string::_M_create")); },
         "een onbekende fout (de technische melding staat in het logboek)"},
    };
    // EXPECT_EQ does not stop the test, so one wrong row still lets the later ones run.
    for (const Case& c : cases) EXPECT_EQ(c.message(), QString::fromUtf8(c.expected)) << c.what;
}

TEST(UserMessages, TheReasonEndsTheSentenceOrFollowsIt) {
    // A lower-case reason without a full stop is joined with ", want" and the full stop is added.
    EXPECT_EQ(with_reason(QStringLiteral("Het bestand a is niet geschreven"),
                          QStringLiteral("de schijf is vol")),
              QStringLiteral("Het bestand a is niet geschreven, want de schijf is vol."));
    // A reason that is already a sentence follows after a full stop, and its own full stop is not
    // doubled.
    EXPECT_EQ(with_reason(QStringLiteral("Het bestand a kan niet worden geopend"),
                          QStringLiteral("Het is een nieuwere versie.")),
              QStringLiteral("Het bestand a kan niet worden geopend. Het is een nieuwere versie."));
}

TEST(UserMessages, RecentFilesKeepTheEightNewestWithoutDoubles) {
    QStringList files;
    // Each name goes to the front and the result must be assigned back. After f0 to f9 the list
    // runs from f9 down to f2, as f0 and f1 have dropped off the end.
    for (int i = 0; i < 10; ++i) files = with_recent(files, QStringLiteral("f%1").arg(i));
    EXPECT_EQ(files.size(), 8);
    EXPECT_EQ(files.front(), QStringLiteral("f9"));
    EXPECT_EQ(files.back(), QStringLiteral("f2"));
    // f5 is already fifth in the full list, so adding it again moves it to the front and pushes
    // nothing out: the size stays 8.
    files = with_recent(files, QStringLiteral("f5"));
    EXPECT_EQ(files.size(), 8);
    EXPECT_EQ(files.front(), QStringLiteral("f5"));
    EXPECT_EQ(files.count(QStringLiteral("f5")), 1);
}

}  // namespace
}  // namespace slik::screens
