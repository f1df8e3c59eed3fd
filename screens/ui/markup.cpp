/*
 * Two scans walk the text and ask read_tag at every "[" whether one of the known tags starts
 * there; anything it declines is ordinary text. One scan builds HTML, collecting ordinary
 * characters in a run that is escaped when a tag or the end is reached, with a stack of open tags
 * to keep the output properly nested. The other drops the tags and copies the rest unescaped.
 */
#include "screens/ui/markup.hpp"

#include <QRegularExpression>

#include <vector>

namespace slik::ui {

namespace {

struct Tag {
    bool closing = false;
    QString name;   // "b", "i", "u" or "color"
    QString value;  // colour hex for an opening colour tag
    // The distance the scans jump, brackets included: 14 for "[color=ff0000]".
    qsizetype length = 0;
};

// Recognises a tag starting at `pos` (text[pos] == '['); nullopt when it is not one of ours.
std::optional<Tag> read_tag(const QString& text, qsizetype pos) {
    // The match is anchored at pos; otherwise a tag further on would be taken for one starting
    // here. Names match in lower case only, so "[B]" is ordinary text.
    static const QRegularExpression tag_re(
        QStringLiteral(R"(\G\[(/?)(b|i|u|color)(?:=#?([0-9A-Fa-f]{6}))?\])"));
    const auto m = tag_re.match(text, pos, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return std::nullopt;
    Tag t;
    t.closing = !m.captured(1).isEmpty();
    t.name = m.captured(2);
    t.value = m.captured(3);
    t.length = m.capturedLength(0);
    const bool is_color = t.name == QLatin1String("color");
    // The pattern admits more than the markup allows. These checks turn down "[/color=ff0000]",
    // "[color]" and "[b=ff0000]", which then show as written.
    if (t.closing && !t.value.isEmpty()) return std::nullopt;
    if (!t.closing && is_color && t.value.isEmpty()) return std::nullopt;
    if (!t.closing && !is_color && !t.value.isEmpty()) return std::nullopt;
    return t;
}

QString open_html(const Tag& t) {
    if (t.name == QLatin1String("color"))
        return QStringLiteral("<span style=\"color:#%1\">").arg(t.value.toLower());
    return QStringLiteral("<%1>").arg(t.name);
}

QString close_html(const QString& name) {
    if (name == QLatin1String("color")) return QStringLiteral("</span>");
    return QStringLiteral("</%1>").arg(name);
}

QString escape_run(const QString& run) {
    // Escaping comes first, since the other order would escape the inserted break tags as well.
    QString out = run.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return out;
}

QString wrap_pre(const QString& body) {
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + body +
           QStringLiteral("</span>");
}

}  // namespace

QString markup_to_html(const QString& markup) {
    QString out;
    QString run;
    std::vector<QString> open;
    for (qsizetype i = 0; i < markup.size();) {
        if (markup[i] == QLatin1Char('[')) {
            if (auto tag = read_tag(markup, i)) {
                out += escape_run(run);
                run.clear();
                if (!tag->closing) {
                    out += open_html(*tag);
                    open.push_back(tag->name);
                } else {
                    // Close back to the matching opener; inner tags close with it.
                    auto it = std::find(open.rbegin(), open.rend(), tag->name);
                    if (it != open.rend()) {
                        // In "[b][i]x[/b]" the stack holds b and i, and the search from the top
                        // finds b at distance 1. Then keep is 2 - 1 - 1 = 0, so i closes before b,
                        // and a later "[/i]" finds no opener.
                        const auto keep =
                            open.size() -
                            static_cast<std::size_t>(std::distance(open.rbegin(), it)) - 1;
                        while (open.size() > keep) {
                            out += close_html(open.back());
                            open.pop_back();
                        }
                    }
                }
                // A closing tag without an opener is skipped here too, so it leaves no trace in
                // the output.
                i += tag->length;
                continue;
            }
        }
        run += markup[i];
        ++i;
    }
    // The text after the last tag must be written before the remaining tags are closed.
    out += escape_run(run);
    while (!open.empty()) {
        out += close_html(open.back());
        open.pop_back();
    }
    return wrap_pre(out);
}

QString plain_to_html(const QString& text) { return wrap_pre(escape_run(text)); }

QString strip_markup(const QString& markup) {
    QString out;
    for (qsizetype i = 0; i < markup.size();) {
        if (markup[i] == QLatin1Char('[')) {
            if (auto tag = read_tag(markup, i)) {
                i += tag->length;
                continue;
            }
        }
        out += markup[i];
        ++i;
    }
    return out;
}

}  // namespace slik::ui
