#pragma once

// The answers input of slikwijzer-cli, read as a stream: each set of answers is handed on as
// soon as it is complete, so that neither the input nor the results are held whole, within
// limits that keep a hostile input from taking memory or time.

#include "assessment/project_answers.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace slik::cli {

/// How much of the input is read before it is refused. An answers set holds what the
/// questionnaire can hold: a few dozen short labels and texts.
struct InputLimits {
    /// The whole input.
    std::size_t input_bytes = std::size_t{1} << 30;
    /// One set, with the blanks and the comma before it; bounds the memory of one set.
    std::size_t set_bytes = std::size_t{1} << 20;
    /// Answers in one set.
    std::size_t keys = 1000;
    /// A question label or an answer text, in bytes.
    std::size_t text_bytes = 4096;
};

/// One set of answers as read: its answers, or why this set cannot be used while the
/// others still can (it is not an object, an answer is neither text nor number, a question
/// appears twice).
struct AnswersSet {
    std::size_t index = 0;
    bool in_array = false;
    std::optional<assessment::ProjectAnswers> answers;
    /// The set's "id" (text or number), which names it in the output and is no answer.
    Value id;
    /// A number id's JSON token as written ("9007199254740993", "-0", "1.50"), echoed as is.
    std::string id_token;
    std::string error;
};

/// The key of a set that names it rather than answers a question.
inline constexpr std::string_view id_key = "id";

/// How the reading ended.
struct InputEnd {
    bool in_array = false;
    /// The caller's `on_set` asked to stop.
    bool stopped = false;
    /// Why the input could not be read on (not JSON, beyond a limit, nested deeper than an
    /// array of sets, neither an object nor an array); empty when it was read to its end.
    std::string error;
};

/// Reads one JSON object of answers (question label → text or number) or an array of them
/// from `source`, stopping at the first byte beyond a limit. `on_set` gets each set of an
/// array as soon as its closing brace is read, a lone object once the end of the input has
/// been checked; it returns false to stop the reading. A limit exceeded, a syntax error or
/// ill-formed UTF-8 stops the reading with `error`; sets handed on before stay valid.
InputEnd read_answers(std::streambuf& source, const InputLimits& limits,
                      const std::function<bool(AnswersSet&&)>& on_set);

}  // namespace slik::cli
