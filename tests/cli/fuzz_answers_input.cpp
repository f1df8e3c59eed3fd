// libFuzzer target for the CLI's answers input. The first byte chooses the limits (the
// defaults or small ones, so that each limit is reached), how many bytes the source hands
// out per read (so that the reader's buffer boundaries fall anywhere) and after how many
// sets the caller stops; the rest is the input. Beyond not crashing, what was read must
// agree with a plain parse of the same bytes.
#include "cli/answers_input.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace slik;
using json = nlohmann::ordered_json;

namespace {

// Hands out the input in reads of at most `chunk` bytes.
class ChunkedSource final : public std::streambuf {
public:
    ChunkedSource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (at_ == text_.size()) return traits_type::eof();
        const std::size_t n = std::min(chunk_, text_.size() - at_);
        char* begin = const_cast<char*>(text_.data() + at_);
        setg(begin, begin, begin + n);
        at_ += n;
        return traits_type::to_int_type(*gptr());
    }
    std::streamsize xsgetn(char* out, std::streamsize count) override {
        std::streamsize got = 0;
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof()))
            return 0;
        got = std::min<std::streamsize>(count, egptr() - gptr());
        std::copy(gptr(), gptr() + got, out);
        gbump(static_cast<int>(got));
        return got;
    }

private:
    std::string_view text_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "answers input: %s\n", what);
    std::abort();
}

void expect(bool condition, const char* what) {
    if (!condition) fail(what);
}

bool same_value(const Value& read, const json& parsed) {
    if (parsed.is_string()) return is_text(read) && text_of(read) == parsed.get<std::string>();
    if (parsed.is_number()) return is_number(read) && number_of(read) == parsed.get<double>();
    return false;
}

// A set read without error holds exactly the object's members, in order.
void compare_set(const cli::AnswersSet& set, const json& parsed) {
    if (!parsed.is_object()) {
        expect(!set.answers && !set.error.empty(), "a set that is no object was accepted");
        return;
    }
    if (!set.answers) return;  // a duplicate key or a value of the wrong kind
    // The set's "id" names it and is no answer.
    json answers = json::object();
    for (auto member = parsed.begin(); member != parsed.end(); ++member) {
        if (member.key() == cli::id_key)
            expect(same_value(set.id, member.value()), "the set's id differs");
        else
            answers[member.key()] = member.value();
    }
    const auto entries = set.answers->entries();
    expect(entries.size() == answers.size(), "a set holds another number of answers");
    auto member = answers.begin();
    for (const auto& [key, value] : entries) {
        expect(member.key() == key, "an answer's question differs or moved");
        expect(same_value(value, member.value()), "an answer's value differs");
        ++member;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    cli::InputLimits limits;
    if (mode & 1) {
        limits.input_bytes = 4096;
        limits.set_bytes = 256;
        limits.keys = 4;
        limits.text_bytes = 16;
    }
    static constexpr std::size_t chunks[] = {1u << 20, 1, 3, 64};
    const std::size_t chunk = chunks[(mode >> 1) & 3];
    const std::size_t stop_after = (mode >> 3) & 7;  // 0: never stop

    ChunkedSource source(input, chunk);
    std::vector<cli::AnswersSet> sets;
    const cli::InputEnd end = cli::read_answers(source, limits, [&](cli::AnswersSet&& set) {
        expect(set.index == sets.size(), "sets are not numbered in order");
        expect(set.answers.has_value() == set.error.empty(),
               "a set has both answers and an error, or neither");
        if (set.answers) {
            const auto entries = set.answers->entries();
            expect(entries.size() <= limits.keys, "a set holds more answers than allowed");
            for (const auto& [key, value] : entries) {
                expect(key.size() <= limits.text_bytes, "a question is longer than allowed");
                expect(!is_text(value) || text_of(value).size() <= limits.text_bytes,
                       "an answer is longer than allowed");
                expect(set.answers->find(key).has_value(), "an answer cannot be found");
            }
        }
        sets.push_back(std::move(set));
        return stop_after == 0 || sets.size() < stop_after;
    });
    expect(!end.stopped || stop_after != 0, "stopped without being asked");
    if (!end.error.empty() || end.stopped) return 0;

    expect(input.size() <= limits.input_bytes, "more than the whole input's limit was read");
    json parsed;
    try {
        parsed = json::parse(input);
    } catch (const json::exception&) {
        fail("an input that is no JSON was read without error");
    }
    expect(parsed.is_array() == end.in_array, "an array was taken for an object or the reverse");
    if (parsed.is_array()) {
        expect(sets.size() == parsed.size(), "sets were lost or added");
        for (std::size_t i = 0; i < sets.size(); ++i) compare_set(sets[i], parsed[i]);
    } else {
        expect(sets.size() == 1, "a lone object did not give one set");
        compare_set(sets[0], parsed);
    }
    return 0;
}
