#pragma once

#include "common/value.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace slik::assessment {

/// The question labels and derived keys that more than one part reads.
namespace keys {
inline constexpr std::string_view volume = "Hoeveelheid vrijkomende baggerspecie";
inline constexpr std::string_view distance_landfill =
    "Transportafstand naar de dichtstbijzijnde stort";
inline constexpr std::string_view distance_depot =
    "Transportafstand naar het dichtstbijzijnde doorgangsdepot";
inline constexpr std::string_view land_class = "Toepassen op landbodem";
inline constexpr std::string_view water_class = "Toepassen op waterbodem";
inline constexpr std::string_view spreading_class = "Verspreiden op aangrenzend perceel";
inline constexpr std::string_view chemical_quality = "Chemische kwaliteit";
inline constexpr std::string_view sand = "Zand fractie";
inline constexpr std::string_view silt = "Silt fractie";
inline constexpr std::string_view clay = "Klei fractie";
inline constexpr std::string_view organic = "Organische fractie";
inline constexpr std::string_view physical_contamination = "Fysische verontreiniging";
}  // namespace keys

/// Default transport distance to an application site, km.
inline constexpr int standaard_km_toep = 30;
/// Default pipeline distance to the meadow depot, km.
inline constexpr int km_leiding = 1;

/// The applications with a transport distance of their own ("Km_" answers).
inline constexpr std::array<std::string_view, 7> distance_applications = {
    "Op de kant",      "Oeverblokken",         "Dijkversterking", "Weilanddepot",
    "Terreinophoging", "Afdekken Stortplaats", "Wegophoging"};

/// The answer key of the transport distance to an application: "Km_" followed by its
/// display name.
std::string distance_answer_key(std::string_view application);

/// "Overal toepasbaar", "Verontreinigd" or "Gedeeltelijk toepasbaar" from the three classes.
std::string derive_chemische_kwaliteit(std::string_view land, std::string_view water,
                                       std::string_view spreading);

/// The user's answers about one batch: an insertion-ordered map from question label to the
/// value as entered (text or number), and BB_trigger, the volume answer with which the
/// parameter matrix was last derived. Every operation takes an internal lock, because the
/// background workbook reader reads the volume answer and sets BB_trigger while the UI
/// thread edits the answers.
class ProjectAnswers final {
public:
    using Entry = std::pair<std::string, Value>;

    /// A new record: the single entry "Fysische verontreiniging" = "Nee", BB_trigger 0.
    ProjectAnswers();
    /// Answers exactly as given (no "Fysische verontreiniging" added); BB_trigger 0.
    explicit ProjectAnswers(std::vector<Entry> entries);
    ProjectAnswers(const ProjectAnswers& other);
    ProjectAnswers& operator=(const ProjectAnswers& other);

    bool contains(std::string_view key) const;
    /// ValueError naming the key when it is absent.
    Value get(std::string_view key) const;
    std::optional<Value> find(std::string_view key) const;
    /// A number as stored, a text parsed as a decimal number; ValueError otherwise.
    double get_number(std::string_view key) const;
    /// A number truncated toward zero, a text of optionally signed digits (blanks around it
    /// ignored); ValueError otherwise.
    long long get_whole(std::string_view key) const;

    void put(std::string_view key, Value value);
    void add_if_absent(std::string_view key, Value value);
    void remove(std::string_view key);

    /// The number 50 under the three class keys that are absent.
    void add_class_defaults();
    /// Stores the three class texts and the derived "Chemische kwaliteit".
    void store_classes(const std::string& land, const std::string& water,
                       const std::string& spreading);
    /// The seven "Km_" distances, once: only when "Km_Oeverblokken" is absent.
    void add_distance_defaults();

    /// A snapshot of all entries in order.
    std::vector<Entry> entries() const;
    std::size_t size() const;

    Value bb_trigger() const;
    void set_bb_trigger(Value value);
    /// Whether the stored volume answer differs from BB_trigger (a text never equals a
    /// number). ValueError naming the volume key when there is no volume answer.
    bool volume_differs_from_bb_trigger() const;

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };

    const Entry* locate(std::string_view key) const;
    Value get_locked(std::string_view key) const;
    void append_locked(std::string_view key, Value value);

    mutable std::mutex mutex_;
    std::vector<Entry> numbers_;
    // The position of each key in numbers_, so that a lookup does not grow with the answers.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
    Value bb_trigger_ = 0.0;
};

/// Parses a decimal number the way the answers are read: blanks around it ignored, the whole
/// text must be used. std::nullopt when it is not a number.
std::optional<double> parse_decimal(std::string_view text);
/// Parses an optionally signed run of decimal digits, blanks around it ignored.
std::optional<long long> parse_whole(std::string_view text);

}  // namespace slik::assessment
