#pragma once

// The rules of the panels and the chain editor that need no widget.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace slik::assessment {
class ProjectAnswers;
}

namespace slik::screens {

/// Sand, silt and clay shares in percent.
struct SoilShares {
    long long sand = 0, silt = 0, clay = 0;
    bool operator==(const SoilShares&) const = default;
};

/// The shares after the user typed `typed` into the input of `changed` ("Zand fractie",
/// "Silt fractie" or "Klei fractie"): the typed value capped at 100; clay absorbs a change
/// of sand or silt first, sand a change of clay, and the third share only what is left.
SoilShares rebalance(std::string_view changed, long long typed, SoilShares stored);

/// A weight as the weight input shows it, the Dutch way (0,25, 1, 0).
QString weight_text(double weight);

/// "Transport per as" shown as "Per as"; other names unchanged.
QString short_step_name(const QString& step);
bool is_transport_step(const QString& step);

/// The destination whose distance a transport step's input holds: the next step's name with
/// line breaks made single spaces and "Toepassen als " removed.
std::string transport_destination(std::string_view next_step);

/// The text a distance input of the chain editor opens with, or nothing (empty input).
std::optional<QString> prefill_distance(const assessment::ProjectAnswers& answers,
                                        std::string_view destination, std::string_view next_step);

/// An answer as a text input shows it.
QString answer_text(const assessment::ProjectAnswers& answers, std::string_view key);

}  // namespace slik::screens
