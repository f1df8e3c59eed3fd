/*
 * Streams sets of answers out of JSON text, either one lone object or an array of objects, without
 * building the whole document in memory. read_answers() wraps the source in a bounded stream
 * buffer and has the JSON library's SAX parser push events into a handler, which gathers one set
 * at a time and passes it to the caller's callback. The two share the buffer: the handler moves
 * the byte limit forward as sets begin and end, and afterwards asks the buffer why the input
 * stopped. A fault in one answer marks only its set and parsing goes on, while a breached limit or
 * broken JSON ends the read. The Dutch messages are meant for the user.
 */
#include "cli/answers_input.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <istream>

namespace slik::cli {

namespace {

using json = nlohmann::json;

// A source read through a buffer that never hands out a byte beyond the current limit, nor a
// NUL byte (the parser would take it for the end of the input and ignore what follows): the
// parser sees the end of the input there, and `stop()` tells whether it was the real end.
class BoundedInput final : public std::streambuf {
public:
    // Why underflow() last reported an end. The parser sees the same end of input in each case, so
    // the handler needs this to choose a message.
    enum class Stop { none, end, input_limit, set_limit, nul };

    BoundedInput(std::streambuf& source, std::size_t input_bytes)
        : source_(source), input_bytes_(input_bytes), limit_(input_bytes) {
        // An empty get area, so that the first read goes to underflow().
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }

    // Counts what the parser has taken, not what was fetched from the source. The get area starts
    // at buffer_[0], so base_ plus the offset in it is the input position.
    std::size_t position() const { return base_ + static_cast<std::size_t>(gptr() - eback()); }
    // Allows `bytes` more from the current position, never beyond the whole input's limit.
    void limit_from_here(std::size_t bytes) {
        const std::size_t here = position();
        // Compares with what is left instead of adding first, so a huge `bytes` cannot overflow.
        // With an input limit of 100 and position 30, 80 more gives 100 and 50 more gives 80.
        limit_ = bytes > input_bytes_ - std::min(here, input_bytes_) ? input_bytes_ : here + bytes;
        expose();
    }
    Stop stop() const { return stop_; }
    // Whether the bytes read so far end in "-0", before at most one byte after it (the
    // parser reads one byte past a number).
    bool ends_with_negative_zero() const {
        // Starts from the previous buffer's tail, since a refill may fall between the "-" and the
        // "0". For "-0," the comma is dropped before the comparison; at the end of the input there
        // is no such byte and the "0" stays.
        std::string tail = previous_tail_;
        const std::size_t read = static_cast<std::size_t>(gptr() - eback());
        const std::size_t from = read > tail_bytes ? read - tail_bytes : 0;
        tail.append(eback() + from, eback() + read);
        if (!tail.empty() && tail.back() != '0') tail.pop_back();
        return tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "-0") == 0;
    }
    // Counted from 1, as the parser's positions are.
    std::size_t nul_byte() const { return nul_at_ + 1; }

protected:
    // Called when the visible bytes run out, which means a NUL byte, the limit, or a buffer that
    // needs refilling; the checks come in that order.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t here = position();
        const std::size_t offset = here - base_;
        // A NUL lying exactly at the limit is reported as the limit, because it is outside what
        // may be read.
        if (here == nul_at_ && here < limit_) {
            stop_ = Stop::nul;
            return traits_type::eof();
        }
        if (here >= limit_) {
            // Looks one byte ahead without consuming it, so an input that ends exactly at the
            // limit counts as a normal end and is accepted.
            const bool more =
                offset < filled_ || !traits_type::eq_int_type(source_.sgetc(), traits_type::eof());
            stop_ = !more                    ? Stop::end
                    : limit_ == input_bytes_ ? Stop::input_limit
                                             : Stop::set_limit;
            return traits_type::eof();
        }
        if (offset == filled_) {
            // Must come before the refill overwrites these bytes; ends_with_negative_zero() needs
            // them.
            previous_tail_.assign(
                buffer_.data() + (filled_ > tail_bytes ? filled_ - tail_bytes : 0),
                buffer_.data() + filled_);
            // position() stays the same across the refill: base_ takes the old position just as
            // the read pointer returns to the start of the buffer.
            base_ = here;
            const std::streamsize got =
                source_.sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            filled_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            setg(buffer_.data(), buffer_.data(), buffer_.data());
            if (filled_ == 0) {
                stop_ = Stop::end;
                return traits_type::eof();
            }
            // Only the first NUL matters, since no byte from there on is handed out. One at offset
            // 10 of a buffer with base_ 65536 gives nul_at_ 65546, which nul_byte() reports as
            // 65547.
            if (nul_at_ == no_nul)
                if (const void* nul = std::memchr(buffer_.data(), 0, filled_))
                    nul_at_ = base_ + static_cast<std::size_t>(static_cast<const char*>(nul) -
                                                               buffer_.data());
        }
        expose();
        // Nothing is visible after a refill when its first byte is a NUL; the second call then
        // takes the NUL branch above.
        if (gptr() == egptr()) return underflow();
        return traits_type::to_int_type(*gptr());
    }

private:
    // Bytes already read from the source but beyond the limit stay in the buffer, unseen.
    void expose() {
        const std::size_t end = std::min(limit_, nul_at_);
        const std::size_t visible = std::min(filled_, end > base_ ? end - base_ : 0);
        char* const begin = buffer_.data();
        // The end is kept from falling before the read pointer, which would make the get area
        // invalid.
        setg(begin, gptr(), begin + std::max(visible, static_cast<std::size_t>(gptr() - begin)));
    }

    std::streambuf& source_;
    const std::size_t input_bytes_;
    std::size_t limit_;
    std::array<char, 64 * 1024> buffer_{};
    std::size_t base_ = 0;    // the input position of buffer_[0]
    std::size_t filled_ = 0;  // bytes of the source in buffer_
    static constexpr std::size_t no_nul = static_cast<std::size_t>(-1);
    std::size_t nul_at_ = no_nul;  // the input position of the first NUL byte read
    // Not cleared when the limit is raised later, so the reason can still be asked for after
    // parsing.
    Stop stop_ = Stop::none;
    static constexpr std::size_t tail_bytes = 4;
    std::string previous_tail_;  // the last bytes of the buffer before the current one
};

// Uses a larger unit only when it divides evenly, so the limit in a message is exact: 1.5 GiB
// becomes "1536 MiB", and 1000 stays "1000 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The start of a long text for a message, cut at a character boundary.
std::string abbreviated(const std::string& text) {
    constexpr std::size_t shown = 60;
    if (text.size() <= shown) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If byte 60 is one, the cut moves back
    // to the lead byte, and the whole character is left out.
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

std::string in_quotes(const std::string& text) { return "\"" + abbreviated(text) + "\""; }

// Receives the parser's events. Returning false from one stops the parse: with error_ set for a
// refusal, or with stopped_ set when the callback wants no more sets.
class AnswersHandler final {
public:
    AnswersHandler(BoundedInput& input, const InputLimits& limits,
                   const std::function<bool(AnswersSet&&)>& on_set)
        : input_(input), limits_(limits), on_set_(on_set) {
        // Covers whatever precedes the first value as well. For a lone object the limit is not
        // renewed at its brace, so leading whitespace counts towards its size.
        input_.limit_from_here(limits_.set_bytes);
    }

    bool null() { return scalar("null"); }
    bool boolean(bool value) { return scalar(value ? "true" : "false"); }
    // The library hands on the text of a fraction only; a whole number's text is its value's,
    // but for "-0", whose sign only the bytes just read still show.
    bool number_integer(json::number_integer_t v) {
        const bool negative_zero = v == 0 && input_.ends_with_negative_zero();
        return number(negative_zero ? -0.0 : static_cast<double>(v),
                      negative_zero ? "-0" : std::to_string(v));
    }
    bool number_unsigned(json::number_unsigned_t v) {
        // The token keeps digits that the double may lose: 9007199254740993 becomes
        // 9007199254740992 as a value, but an id written that way keeps its exact text.
        return number(static_cast<double>(v), std::to_string(v));
    }
    bool number_float(json::number_float_t v, const json::string_t& text) {
        return number(v, text);
    }
    bool binary(json::binary_t&) { return scalar("binaire gegevens"); }

    bool string(json::string_t& text) {
        if (!set_) return scalar("tekst");
        // Refuses the whole input, unlike an answer of the wrong type, which only marks its set.
        if (text.size() > limits_.text_bytes)
            return refuse(subject() + ": het antwoord op " + in_quotes(key_) + " is langer dan " +
                          size_text(limits_.text_bytes));
        return answer(std::move(text));
    }

    bool start_object(std::size_t) {
        // An object is a set at the top level, or directly in the top array. Within a set it would
        // be a nested answer, which is refused.
        if (depth_ == 0 || (depth_ == 1 && in_array_ && !set_)) {
            started_ = true;
            ++depth_;
            set_.emplace(SetInProgress{});
            return true;
        }
        return too_deep("een object");
    }

    bool key(json::string_t& key) {
        // Keys arrive only inside an object that start_object() accepted, so set_ holds a value
        // here.
        SetInProgress& set = *set_;
        // Counts repeated keys too, so duplicates cannot be used to exceed the limit.
        if (++set.keys > limits_.keys)
            return refuse(subject() + " heeft meer dan " + std::to_string(limits_.keys) +
                          " antwoorden");
        if (key.size() > limits_.text_bytes)
            return refuse(subject() + ": een vraag is langer dan " + size_text(limits_.text_bytes) +
                          ": " + in_quotes(key));
        key_ = std::move(key);
        if (!in_array_ && key_ == "format_version") saved_assessment_ = true;
        // The id is kept apart from the answers, so its repetition needs its own flag. Only the
        // first error of a set is kept.
        if (set.error.empty() && key_ == id_key && set.has_id)
            set.error = "\"id\" staat meer dan eens in de set";
        else if (set.error.empty() && set.answers.contains(key_))
            set.error = "antwoord " + in_quotes(key_) + " staat meer dan eens in de set";
        return true;
    }

    // Numbers the set from 0 and hands it on with either its answers or its error; the id goes
    // along in both cases.
    bool end_object() {
        --depth_;
        AnswersSet done;
        done.index = next_index_++;
        done.in_array = in_array_;
        done.id = std::move(set_->id);
        done.id_token = std::move(set_->id_token);
        if (set_->error.empty())
            done.answers.emplace(std::move(set_->answers));
        else
            done.error = std::move(set_->error);
        // Must happen before the handover: the other methods read an empty set_ as being between
        // sets.
        set_.reset();
        if (!in_array_) {
            // A lone object is handed on once the end of the input is known to be clean.
            held_.emplace(std::move(done));
            input_.limit_from_here(limits_.set_bytes);
            return true;
        }
        return hand_on(std::move(done));
    }

    bool start_array(std::size_t) {
        if (depth_ == 0) {
            started_ = true;
            ++depth_;
            in_array_ = true;
            // The allowance for the first set starts after the bracket; hand_on() renews it for
            // each later one, so separators and whitespace before a set count towards it.
            input_.limit_from_here(limits_.set_bytes);
            return true;
        }
        return too_deep("een array");
    }

    bool end_array() {
        --depth_;
        after_top_ = true;
        input_.limit_from_here(limits_.set_bytes);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        const std::string where = " bij byte " + std::to_string(input_.position());
        // Comes first because a limit or a NUL looks to the parser like a premature end, and its
        // own message would blame the syntax.
        if (const std::string limit = limit_message(); !limit.empty()) return refuse(limit);
        switch (input_.stop()) {
        case BoundedInput::Stop::input_limit:
        case BoundedInput::Stop::set_limit: break;
        case BoundedInput::Stop::end:
            if (started_)
                error_ = "het antwoordenbestand houdt onverwacht op" + where;
            else
                error_ = input_.position() == 0 ? "het antwoordenbestand is leeg"
                                                : "het antwoordenbestand bevat alleen witruimte";
            return false;
        case BoundedInput::Stop::nul:
        case BoundedInput::Stop::none: break;
        }
        // A number beyond the range of a double: the library's only failure that is not
        // one of syntax.
        if (e.id == 406) {
            error_ = "het antwoordenbestand is beschadigd: bij byte " +
                     std::to_string(input_.position()) +
                     " staat een getal dat te groot of te klein is om mee te rekenen";
            return false;
        }
        // Drops the library's prefix up to and including "column N: ", as the message already
        // gives its own byte position.
        std::string detail = e.what();
        if (const auto column = detail.find("column "); column != std::string::npos)
            if (const auto colon = detail.find(": ", column); colon != std::string::npos)
                detail.erase(0, colon + 2);
        error_ = "het antwoordenbestand is geen geldige JSON" + where +
                 (detail.find("UTF-8") != std::string::npos ? " (geen geldige UTF-8)" : "") + ": " +
                 detail;
        return false;
    }

    // Settles the result after the parse. A held lone object reaches the callback only here, and
    // only if nothing after it went wrong.
    InputEnd finish(bool parsed) {
        // The parser takes a limit for the end of the input, which may come where an end
        // is allowed: after the last value.
        if (parsed && !limit_message().empty()) {
            parsed = false;
            error_ = limit_message();
        }
        if (parsed && held_) {
            if (!on_set_(std::move(*held_))) stopped_ = true;
            held_.reset();
        }
        return {in_array_, stopped_, error_};
    }

private:
    // The set being read. Once error is filled no further answers are stored, but keys are still
    // counted and the id is still taken.
    struct SetInProgress {
        assessment::ProjectAnswers answers{std::vector<assessment::ProjectAnswers::Entry>{}};
        std::size_t keys = 0;
        Value id;
        std::string id_token;
        bool has_id = false;
        std::string error;
    };

    std::string subject() const {
        // next_index_ advances only when a set is finished, so during a set it is already the
        // index that set will be handed on with.
        return in_array_ ? "set " + std::to_string(next_index_) : "de set antwoorden";
    }
    std::string limit_message() const {
        switch (input_.stop()) {
        case BoundedInput::Stop::input_limit:
            return "het antwoordenbestand is groter dan " + size_text(limits_.input_bytes);
        case BoundedInput::Stop::set_limit:
            return set_ ? subject() + " is groter dan " + size_text(limits_.set_bytes)
                        : "meer dan " + size_text(limits_.set_bytes) + " witruimte " + gap();
        case BoundedInput::Stop::nul:
            return "het antwoordenbestand bevat een NUL-byte bij byte " +
                   std::to_string(input_.nul_byte()) + " en is dus geen tekst";
        case BoundedInput::Stop::none:
        case BoundedInput::Stop::end: break;
        }
        return {};
    }

    std::string gap() const {
        if (after_top_ || held_) return "na de antwoorden";
        if (in_array_) return "voor set " + std::to_string(next_index_);
        return "voor de antwoorden";
    }

    bool refuse(std::string message) {
        error_ = std::move(message);
        return false;
    }

    bool too_deep(const std::string& what) {
        // The flag is raised by a "format_version" key in a lone object, so this message appears
        // only if that key came before the nested value.
        if (saved_assessment_)
            return refuse(
                "dit lijkt een opgeslagen beoordeling (het heeft een \"format_version\"); die "
                "wordt als bestand gelezen (--answers BESTAND), niet van de standaardinvoer");
        if (set_)
            return refuse(subject() + ": antwoord " + in_quotes(key_) + " is " + what +
                          "; een antwoord is tekst of een getal (dieper genest dan een set "
                          "antwoorden)");
        // Reached by an array directly inside the top array, where no set is open.
        return refuse(subject() + " is " + what +
                      "; het antwoordenbestand is één object of een array van objecten, niet "
                      "dieper genest");
    }

    bool scalar(const std::string& what) {
        if (depth_ == 0)
            return refuse(
                "het antwoordenbestand moet een JSON-object of een array van objecten "
                "zijn, niet " +
                what);
        if (!set_) {
            // In an array a bare value takes up an index as a failed set, and reading continues:
            // in [{"a":1}, 5, {"b":2}] the 5 becomes set 1 and the last object set 2.
            AnswersSet done;
            done.index = next_index_++;
            done.in_array = true;
            done.error = "elke set antwoorden moet een JSON-object zijn, niet " + what;
            return hand_on(std::move(done));
        }
        if (set_->error.empty())
            set_->error =
                "antwoord " + in_quotes(key_) + " moet tekst of een getal zijn, niet " + what;
        return true;
    }

    bool number(double value, const std::string& token) {
        if (!set_) return scalar("een getal");
        // Only a numeric id gets a token; for a text id it stays empty.
        if (key_ == id_key) set_->id_token = token;
        return answer(value);
    }

    bool answer(Value value) {
        if (key_ == id_key) {
            set_->id = std::move(value);
            set_->has_id = true;
        } else if (set_->error.empty()) {
            set_->answers.put(key_, std::move(value));
        }
        return true;
    }

    bool hand_on(AnswersSet&& done) {
        if (!on_set_(std::move(done))) {
            stopped_ = true;
            return false;
        }
        // Renewed after the callback accepts the set, so the limit applies to each set separately
        // and an array may be longer than set_bytes in total.
        input_.limit_from_here(limits_.set_bytes);
        return true;
    }

    // These refer to objects of read_answers() and its caller, so the handler must not outlive
    // that call.
    BoundedInput& input_;
    const InputLimits& limits_;
    const std::function<bool(AnswersSet&&)>& on_set_;
    std::size_t depth_ = 0;
    bool in_array_ = false;
    bool after_top_ = false;
    bool started_ = false;
    std::size_t next_index_ = 0;
    std::optional<SetInProgress> set_;
    std::string key_;
    std::optional<AnswersSet> held_;
    std::string error_;
    bool stopped_ = false;
    bool saved_assessment_ = false;
};

}  // namespace

InputEnd read_answers(std::streambuf& source, const InputLimits& limits,
                      const std::function<bool(AnswersSet&&)>& on_set) {
    BoundedInput input(source, limits.input_bytes);
    std::istream stream(&input);
    AnswersHandler handler(input, limits, on_set);
    // The parser takes bytes from the stream one at a time, which is what lets the handler set
    // limits relative to the current position during the parse.
    const bool parsed = json::sax_parse(stream, &handler);
    return handler.finish(parsed);
}

}  // namespace slik::cli
