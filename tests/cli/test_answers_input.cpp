/*
 * Feeds texts and an endless source to the reader of answers and checks what it hands over, with
 * which message it ends and how much it takes in. The reader passes each set to a callback, whose
 * result says whether to go on, and returns a result for the input as a whole. Faults therefore
 * show in two places: a bad set carries its own error and the next ones still follow, while a
 * fault in the input ends the reading after the sets already completed. Limits go in with each
 * call, so short inputs can reach them.
 */
#include "cli/answers_input.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace slik::cli {
namespace {

// `sets` holds what the callback received, bad sets included; `end` tells how the reading as a
// whole finished.
struct Reading {
    std::vector<AnswersSet> sets;
    InputEnd end;
};

Reading read(const std::string& text, const InputLimits& limits = {}) {
    std::istringstream in(text);
    Reading r;
    // The sets arrive while the call is still running, so `r` exists before it and is filled by
    // reference. Returning true each time means that only the input itself can end the reading.
    r.end = read_answers(*in.rdbuf(), limits, [&](AnswersSet&& set) {
        r.sets.push_back(std::move(set));
        return true;
    });
    return r;
}

// An endless source of one byte that counts what was taken from it.
class Endless final : public std::streambuf {
public:
    explicit Endless(char c) { buffer_.fill(c); }
    std::size_t taken = 0;

protected:
    // Called when the buffer is used up. It offers the same 4096 bytes again and never reports the
    // end, so only the reader can stop. `taken` grows by whole blocks and may exceed what was
    // really consumed.
    int_type underflow() override {
        taken += buffer_.size();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    std::array<char, 4096> buffer_{};
};

TEST(AnswersInput, SetsKeepTheirOrderAndKindsAndBadSetsDoNotStopTheOthers) {
    // Set 0 is good, 1 to 5 are each wrong in their own way, and 6 is an empty object. The bad
    // ones keep their place in the numbering.
    const Reading r = read(
        R"([{"Zand fractie": "60", "Klei fractie": 10.5, "Silt fractie": 30}, 7,
            {"a": true}, {"a": null}, {"a": "1", "a": "2"}, "tekst", {}])");
    EXPECT_TRUE(r.end.error.empty()) << r.end.error;
    EXPECT_TRUE(r.end.in_array);
    ASSERT_EQ(r.sets.size(), 7u);
    for (std::size_t i = 0; i < r.sets.size(); ++i) {
        EXPECT_EQ(r.sets[i].index, i);
        EXPECT_TRUE(r.sets[i].in_array);
    }
    ASSERT_TRUE(r.sets[0].answers);
    const auto entries = r.sets[0].answers->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (assessment::ProjectAnswers::Entry{"Zand fractie", std::string("60")}));
    EXPECT_EQ(entries[1], (assessment::ProjectAnswers::Entry{"Klei fractie", 10.5}));
    // 30 is written as an integer but read as the double 30.0, whereas "60" above stays a text.
    EXPECT_EQ(entries[2], (assessment::ProjectAnswers::Entry{"Silt fractie", 30.0}));
    const std::pair<std::size_t, const char*> failed[] = {{1, "JSON-object"},
                                                          {2, "niet true"},
                                                          {3, "niet null"},
                                                          {4, "meer dan eens"},
                                                          {5, "JSON-object"}};
    for (const auto& [index, words] : failed) {
        EXPECT_FALSE(r.sets[index].answers) << index;
        EXPECT_NE(r.sets[index].error.find(words), std::string::npos) << r.sets[index].error;
    }
    // An empty object is a valid set with no answers, not an error, and it still arrives after
    // five bad sets.
    ASSERT_TRUE(r.sets[6].answers);
    EXPECT_EQ(r.sets[6].answers->size(), 0u);

    // A lone object is one set outside an array; white space around it is allowed.
    const Reading single = read(" {\"Zand fractie\": \"60\"}\n");
    EXPECT_TRUE(single.end.error.empty());
    EXPECT_FALSE(single.end.in_array);
    ASSERT_EQ(single.sets.size(), 1u);
    EXPECT_FALSE(single.sets[0].in_array);
}

// Every input that cannot be read on stops with its own message; the sets completed before
// it were handed on.
TEST(AnswersInput, HostileInputStopsAtItsLimitWithAMessage) {
    // The limits are far enough apart that each case meets the one it is meant for: 11 letters
    // pass only the 10 of a text, and 200 spaces pass the 100 of a set but not the 300 of the
    // input.
    InputLimits small;
    small.input_bytes = 300;
    small.set_bytes = 100;
    small.keys = 3;
    small.text_bytes = 10;
    // Both nestings go 50000 levels deep, but are refused at the first array or object found where
    // it does not belong, so their depth is never followed.
    const std::string deep_arrays = std::string(50000, '[') + std::string(50000, ']');
    std::string deep_objects;
    for (int i = 0; i < 50000; ++i) deep_objects += "{\"a\":";
    std::string many_keys = "{";
    for (int i = 0; i < 1000000; ++i) many_keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    many_keys += "}";
    struct Case {
        std::string input;
        std::size_t sets_before;
        const char* message;
    };
    // The whole literal, past the NUL byte in it.
    const auto with_nul = [](const auto& literal) {
        // The literal arrives as an array, so sizeof counts the NUL bytes inside it and the
        // closing one, which is taken off. Built from a plain pointer, the string would end at the
        // first NUL.
        return std::string(literal, sizeof literal - 1);
    };
    // Byte positions in the messages count from 1: `[{"a": 1}]` and the newline take 11 bytes, so
    // the NUL after them is byte 12. The unclosed texts of 200 x's run into the limit of the set,
    // not that of a text.
    const Case cases[] = {
        {"", 0, "is leeg"},
        {"  \n ", 0, "alleen witruimte"},
        {std::string(3, '\0'), 0, "NUL-byte bij byte 1"},
        // The parser would end the input at the NUL and ignore the rest.
        {with_nul("[{\"a\": 1}]\n\0[{\"b\": 2}]"), 1, "NUL-byte bij byte 12"},
        {with_nul("{\"a\": \"x\0y\"}"), 0, "NUL-byte bij byte 9"},
        {"42", 0, "JSON-object of een array"},
        {R"({"a": "1"} x)", 0, "geen geldige JSON bij byte 12"},
        {R"([{"a": "1"}, {"a": )", 1, "houdt onverwacht op"},
        {"[{\"a\": \"1\"}, {\"a\": \"\xFF\"}]", 1, "geen geldige UTF-8"},
        {"[{\"a\": \"\\ud800\"}]", 0, "geen geldige JSON"},
        {deep_arrays, 0, "set 0 is een array"},
        {"[{\"a\": 1}, " + deep_objects, 1, "set 1: antwoord \"a\" is een object"},
        {R"({"a": [1]})", 0, "antwoord \"a\" is een array"},
        {many_keys, 0, "meer dan 1000 antwoorden"},
        {R"([{"a": 1}, {"a": 1, "b": 2, "c": 3, "d": 4}])", 1, "set 1 heeft meer dan 3"},
        {R"({"abcdefghijk": 1})", 0, "een vraag is langer dan 10 bytes"},
        {R"({"a": "abcdefghijk"})", 0, "het antwoord op \"a\" is langer dan 10 bytes"},
        {"{\"a\": \"" + std::string(200, 'x'), 0, "de set antwoorden is groter dan 100 bytes"},
        {"[{\"a\": 1}, {\"a\": 1}, {\"a\": 1}, {\"a\": \"" + std::string(200, 'x'), 3,
         "set 3 is groter dan 100 bytes"},
        {std::string(200, ' ') + "{}", 0, "witruimte voor de antwoorden"},
        {"[{\"a\": 1}," + std::string(200, ' ') + "{}]", 1, "witruimte voor set 1"},
        {"{}" + std::string(200, ' '), 0, "witruimte na de antwoorden"},
    };
    for (const Case& c : cases) {
        // Only `many_keys` is longer than a million bytes. It runs with the default limits because
        // its message names their 1000 answers; the small ones would stop it much earlier.
        const bool many_keys_case = c.input.size() > 1000000;
        const Reading r = read(c.input, many_keys_case ? InputLimits{} : small);
        SCOPED_TRACE(c.message);
        EXPECT_NE(r.end.error.find(c.message), std::string::npos) << r.end.error;
        EXPECT_EQ(r.sets.size(), c.sets_before);
    }

    // The whole input's limit, across sets that each fit.
    std::string sets = "[";
    // Each set with its comma takes 9 bytes, so 40 of them make 360, past the limit of 300, though
    // none comes near the 100 of a set.
    for (int i = 0; i < 40; ++i) sets += "{\"a\": 1},";
    const Reading whole = read(sets + "{}]", small);
    EXPECT_NE(whole.end.error.find("groter dan 300 bytes"), std::string::npos) << whole.end.error;
    EXPECT_LT(whole.sets.size(), 40u);
}

TEST(AnswersInput, AnEndlessSourceIsReadOnlyUpToTheLimit) {
    // Spaces never reach a set, and brackets open arrays without end; both must end in an error.
    for (const char c : {' ', '['}) {
        Endless source(c);
        InputLimits limits;
        limits.set_bytes = 1 << 20;
        const InputEnd end = read_answers(source, limits, [](AnswersSet&&) { return true; });
        EXPECT_FALSE(end.error.empty());
        // The 128 KiB on top of the limit leaves room for blocks fetched ahead.
        EXPECT_LE(source.taken, limits.set_bytes + (128u << 10)) << c;
    }
}

TEST(AnswersInput, TheCallerMayStopTheReading) {
    std::istringstream in(R"([{"a": 1}, {"a": 2}, {"a": 3}])");
    int seen = 0;
    // The callback returns false at the second set, so the third is not handed over. Stopping this
    // way sets `stopped` and leaves the error empty.
    const InputEnd end = read_answers(*in.rdbuf(), {}, [&](AnswersSet&&) { return ++seen < 2; });
    EXPECT_TRUE(end.stopped);
    EXPECT_TRUE(end.error.empty());
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace slik::cli
