/*
 * Turns stored answers, weights and step names into the texts that inputs show, and works out
 * balanced soil shares. The functions keep no state and do not change the answers they are given,
 * so storing a result is up to the caller. Answers are formatted in answer_text; prefill_distance
 * only decides which answer applies and passes its key on. A missing answer is an empty string
 * from the first and nullopt from the second.
 */
#include "screens/results/page_rules.hpp"

#include "assessment/answer_rules.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/project_answers.hpp"

#include <algorithm>

namespace slik::screens {

SoilShares rebalance(std::string_view changed, long long typed, SoilShares stored) {
    const long long v = std::min<long long>(typed, 100);
    SoilShares r = stored;
    if (changed == assessment::keys::sand) {
        r.sand = v;
        // With 40/30/30 stored for sand/silt/clay, typing sand 60 gives clay 10 and leaves silt at
        // 30. Typing 80 would need clay -10, so clay stops at 0 and the second step lowers silt to
        // 20. The order of the two steps decides which share gives way first.
        r.clay = std::max<long long>(0, 100 - r.sand - r.silt);
        r.silt = std::max<long long>(0, 100 - r.sand - r.clay);
    } else if (changed == assessment::keys::silt) {
        r.silt = v;
        r.clay = std::max<long long>(0, 100 - r.sand - r.silt);
        r.sand = std::max<long long>(0, 100 - r.silt - r.clay);
    } else if (changed == assessment::keys::clay) {
        r.clay = v;
        r.sand = std::max<long long>(0, 100 - r.silt - r.clay);
        r.silt = std::max<long long>(0, 100 - r.sand - r.clay);
    }
    return r;
}

QString weight_text(double weight) {
    return QString::fromStdString(assessment::shown_number(weight));
}

QString short_step_name(const QString& step) {
    QString s = step;
    s.replace(QStringLiteral("Transport p"), QStringLiteral("P"));
    return s;
}

bool is_transport_step(const QString& step) {
    return assessment::step_kind(step.toStdString()) == assessment::StepKind::transport ||
           step.contains(QStringLiteral("Transport"));
}

std::string transport_destination(std::string_view next_step) {
    std::string key(next_step);
    // Line breaks go first, so that a prefix broken over two lines still matches below.
    std::replace(key.begin(), key.end(), '\n', ' ');
    const std::string prefix = "Toepassen als ";
    for (auto at = key.find(prefix); at != std::string::npos; at = key.find(prefix))
        key.erase(at, prefix.size());
    return key;
}

QString answer_text(const assessment::ProjectAnswers& answers, std::string_view key) {
    const auto value = answers.find(key);
    if (!value) return {};
    if (const auto* number = std::get_if<double>(&*value))
        return QString::fromStdString(assessment::shown_number(*number));
    if (const auto* text = std::get_if<std::string>(&*value)) return QString::fromStdString(*text);
    return {};
}

std::optional<QString> prefill_distance(const assessment::ProjectAnswers& answers,
                                        std::string_view destination, std::string_view next_step) {
    using namespace assessment::keys;
    // Without a landfill or depot distance the input opens empty, even when a distance for the
    // destination itself is stored.
    if (!answers.contains(distance_landfill) && !answers.contains(distance_depot))
        return std::nullopt;
    if (next_step == "Doorgangsdepot" && answers.contains(distance_depot))
        return answer_text(answers, distance_depot);
    const bool application =
        std::find(assessment::alle_toepassingen.begin(), assessment::alle_toepassingen.end(),
                  destination) != assessment::alle_toepassingen.end();
    if (!application) return std::nullopt;
    // A "Storten" step without a stored landfill distance falls through to the destination's own
    // distance.
    if (next_step == "Storten" && answers.contains(distance_landfill))
        return answer_text(answers, distance_landfill);
    const std::string km = assessment::distance_answer_key(destination);
    if (answers.contains(km)) return answer_text(answers, km);
    return std::nullopt;
}

}  // namespace slik::screens
