/*
 * Keeps answers in a vector in order of entry and finds them through a hash index of positions, so
 * the two must change together. Operations lock the mutex, directly or through another operation,
 * and then work through locate, get_locked and append_locked, which expect it to be held. The
 * mutex is not recursive, so code that holds it must not call a public operation on the same
 * object. The numeric getters convert a copy after the lock is released, using the two parsers.
 */
#include "assessment/project_answers.hpp"

#include "common/errors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace slik::assessment {

namespace {

// The result is a view into the caller's text and lives no longer than it does; a text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

[[noreturn]] void missing_answer(std::string_view key) {
    throw ValueError("Ontbrekend antwoord: " + quoted(key));
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    std::string_view s = trim(text);
    // std::from_chars accepts a minus but no plus, so one plus is dropped here; a second one, as
    // in "++5", is refused below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "2,5" stops at the comma, so end falls short and the text is refused rather than read as 2.
    // A value out of range for double is refused through ec.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<long long> parse_whole(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // With the sign already taken off, the digits-only test refuses "+-5", "7.0" and a lone sign.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // v was parsed without its sign, so it is at most the largest long long and negating it cannot
    // overflow; larger magnitudes were refused through ec.
    return negative ? -v : v;
}

std::string distance_answer_key(std::string_view application) {
    return "Km_" + std::string(application);
}

// Both extremes need all three classes to agree exactly; any other combination, including an
// unknown or empty text, gives the middle result.
std::string derive_chemische_kwaliteit(std::string_view land, std::string_view water,
                                       std::string_view spreading) {
    if (land == "Altijd toepasbaar" && water == "Vrij toepasbaar" &&
        spreading == "Vrij verspreidbaar")
        return "Overal toepasbaar";
    if (land == "Niet toepasbaar" && water == "Niet toepasbaar" &&
        spreading == "Niet verspreidbaar over aangrenzend perceel")
        return "Verontreinigd";
    return "Gedeeltelijk toepasbaar";
}

ProjectAnswers::ProjectAnswers() { append_locked(keys::physical_contamination, "Nee"); }

// Going through put keeps keys unique: a repeated key stays at its first place with its last
// value.
ProjectAnswers::ProjectAnswers(std::vector<Entry> entries) {
    for (auto& [key, value] : entries) put(key, std::move(value));
}

ProjectAnswers::ProjectAnswers(const ProjectAnswers& other) {
    std::lock_guard lock(other.mutex_);
    numbers_ = other.numbers_;
    index_ = other.index_;
    bb_trigger_ = other.bb_trigger_;
}

ProjectAnswers& ProjectAnswers::operator=(const ProjectAnswers& other) {
    // Without this test, self-assignment would lock the same mutex twice. The scoped_lock below
    // takes both mutexes without deadlock, even when two threads assign in opposite directions.
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    numbers_ = other.numbers_;
    index_ = other.index_;
    bb_trigger_ = other.bb_trigger_;
    return *this;
}

// The pointer goes into numbers_, so use it only under the lock and before an entry is added or
// removed.
const ProjectAnswers::Entry* ProjectAnswers::locate(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &numbers_[it->second];
}

// The key must be absent: emplace leaves an existing index entry alone, while the vector would
// still gain a second entry. The index comes first because the size before the append is the new
// position.
void ProjectAnswers::append_locked(std::string_view key, Value value) {
    index_.emplace(std::string(key), numbers_.size());
    numbers_.emplace_back(std::string(key), std::move(value));
}

Value ProjectAnswers::get_locked(std::string_view key) const {
    const Entry* entry = locate(key);
    if (!entry) missing_answer(key);
    return entry->second;
}

bool ProjectAnswers::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return locate(key) != nullptr;
}

Value ProjectAnswers::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return get_locked(key);
}

std::optional<Value> ProjectAnswers::find(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = locate(key);
    if (!entry) return std::nullopt;
    return entry->second;
}

double ProjectAnswers::get_number(std::string_view key) const {
    const Value v = get(key);
    if (is_number(v)) return number_of(v);
    if (is_text(v))
        if (const auto parsed = parse_decimal(text_of(v))) return *parsed;
    throw ValueError("Geen getal bij " + quoted(key) + ": " +
                     (is_text(v) ? quoted(text_of(v)) : std::string("leeg")));
}

long long ProjectAnswers::get_whole(std::string_view key) const {
    const Value v = get(key);
    if (is_number(v)) {
        // A stored 7.9 gives 7 and -7.9 gives -7, whereas the text "7.9" is refused by
        // parse_whole.
        const double x = number_of(v);
        // Truncation of a value outside long long would be undefined.
        if (std::isfinite(x) && std::fabs(x) < 9.2e18) return static_cast<long long>(x);
    } else if (is_text(v)) {
        if (const auto parsed = parse_whole(text_of(v))) return *parsed;
    }
    throw ValueError("Geen geheel getal bij " + quoted(key) + ": " +
                     (is_text(v) ? quoted(text_of(v)) : std::string("ongeldige waarde")));
}

void ProjectAnswers::put(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end())
        numbers_[it->second].second = std::move(value);
    else
        append_locked(key, std::move(value));
}

void ProjectAnswers::add_if_absent(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    // Test and append share one lock, so no other thread can add the key in between.
    if (!locate(key)) append_locked(key, std::move(value));
}

void ProjectAnswers::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return;
    // Copied out first, because erasing the index entry invalidates the iterator.
    const std::size_t position = it->second;
    index_.erase(it);
    numbers_.erase(numbers_.begin() + static_cast<std::ptrdiff_t>(position));
    // Removal is rare (an edit on screen); the entries behind close the gap.
    for (std::size_t i = position; i < numbers_.size(); ++i) index_[numbers_[i].first] = i;
}

void ProjectAnswers::add_class_defaults() {
    for (const auto key : {keys::land_class, keys::water_class, keys::spreading_class})
        add_if_absent(key, 50.0);
}

void ProjectAnswers::store_classes(const std::string& land, const std::string& water,
                                   const std::string& spreading) {
    put(keys::land_class, land);
    put(keys::water_class, water);
    put(keys::spreading_class, spreading);
    put(keys::chemical_quality, derive_chemische_kwaliteit(land, water, spreading));
}

// The lock is held throughout, hence append_locked instead of add_if_absent. The distances are
// stored as text, "1" for Weilanddepot and "30" for the others, which get_whole and get_number
// both parse.
void ProjectAnswers::add_distance_defaults() {
    std::lock_guard lock(mutex_);
    if (locate(distance_answer_key("Oeverblokken"))) return;
    for (const auto application : distance_applications) {
        const int km = application == "Weilanddepot" ? km_leiding : standaard_km_toep;
        // One of the seven answered already keeps its value and place: a key appears once.
        if (!locate(distance_answer_key(application)))
            append_locked(distance_answer_key(application), std::to_string(km));
    }
}

std::vector<ProjectAnswers::Entry> ProjectAnswers::entries() const {
    std::lock_guard lock(mutex_);
    return numbers_;
}

std::size_t ProjectAnswers::size() const {
    std::lock_guard lock(mutex_);
    return numbers_.size();
}

Value ProjectAnswers::bb_trigger() const {
    std::lock_guard lock(mutex_);
    return bb_trigger_;
}

void ProjectAnswers::set_bb_trigger(Value value) {
    std::lock_guard lock(mutex_);
    bb_trigger_ = std::move(value);
}

// Both values are read under one lock, so neither can change between the two reads.
bool ProjectAnswers::volume_differs_from_bb_trigger() const {
    std::lock_guard lock(mutex_);
    return get_locked(keys::volume) != bb_trigger_;
}

}  // namespace slik::assessment
