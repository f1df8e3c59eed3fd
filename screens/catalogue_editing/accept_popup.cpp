// The consent question and its two answers.

#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/placement.hpp"
#include "screens/ui/popup.hpp"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

#include <iostream>

namespace slik::catalogue_editing {
namespace {

constexpr const char* kConsentTitle = "Verzoek om data te gebruiken voor verbeteringsdoeleinden";
constexpr const char* kConsentText =
    "Beste gebruiker,\n\nU heeft net de catalogus aangepast.\nOm de tool in de toekomst te kunnen "
    "verbeteren en "
    "zodoende beter aan te laten sluiten op de wensen van de gebruikers,\nvragen wij u toestemming "
    "om de nieuw "
    "ingevoerde data in de catalogus intern te mogen documenteren in een database. \nDeze data "
    "wordt uitsluitend "
    "gebruikt voor de verbetering van de tool.\nBedankt voor de medewerking.";
constexpr double kShowAfter = 0.1;
constexpr double kCloseAfter = 60.0;
constexpr double kCloseAfterRejection = 1.0;
constexpr int kRowMargin = 10;

// A horizontal row: the text, then the two buttons at the bottom of the row, apart from the
// text and from each other. A button is a fifth of the text's width and a fifth of the row's
// height unless its word needs more: a clipped "ACCEPTEREN" beside "WEIGEREN" reads as one
// word. In a narrow window the text keeps half the row and the buttons' font shrinks to fit.
class ConsentRow final : public QWidget {
public:
    ConsentRow(ui::Label* text, ui::ImageButton* accept, ui::ImageButton* reject)
        : text_(text), accept_(accept), reject_(reject), font_px_(accept->font_px()) {
        setObjectName(QStringLiteral("consent_row"));
        for (QWidget* w : {static_cast<QWidget*>(text), static_cast<QWidget*>(accept),
                           static_cast<QWidget*>(reject)})
            w->setParent(this);
    }

    // The popup grows around its centre when the wrapped text needs more than its box.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const Columns c = columns(width - 2 * kRowMargin);
        return std::max(text_->heightForWidth(c.text), c.button_height) + 2 * kRowMargin;
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QRect inner = rect().adjusted(kRowMargin, kRowMargin, -kRowMargin, -kRowMargin);
        const Columns c = columns(inner.width());
        accept_->set_font_px(c.font_px);
        reject_->set_font_px(c.font_px);
        const int button_height = std::max(c.button_height, height() / 5);
        text_->setGeometry(inner.left(), inner.top(), c.text, inner.height());
        const int top = inner.bottom() + 1 - button_height;
        const int left = inner.left() + c.text + c.gap;
        accept_->setGeometry(left, top, c.button, button_height);
        reject_->setGeometry(left + c.button + c.gap, top, c.button, button_height);
    }

private:
    struct Columns {
        int text, button, gap, button_height, font_px;
    };
    Columns columns(int inner_width) const {
        QFont font = accept_->font();
        font.setPixelSize(font_px_);
        const QFontMetrics metrics(font);
        const int gap = std::max(kRowMargin, metrics.height());
        const int word = std::max(metrics.horizontalAdvance(accept_->text()),
                                  metrics.horizontalAdvance(reject_->text()));
        const int padding = 2 * metrics.averageCharWidth() + 2;
        int button = std::max(word + padding, (inner_width - 2 * gap) / 7);
        button = std::max(1, std::min(button, (inner_width / 2 - 2 * gap) / 2));
        const int font_px =
            button >= word + padding
                ? font_px_
                : std::max(1, font_px_ * std::max(1, button - padding) / std::max(1, word));
        return {std::max(1, inner_width - 2 * button - 2 * gap), button, gap, metrics.height() * 2,
                font_px};
    }

    ui::Label* text_;
    ui::ImageButton* accept_;
    ui::ImageButton* reject_;
    int font_px_;
};

ui::ImageButton* answer_button(const char* text, QSize window) {
    auto* button = new ui::ImageButton(QString::fromUtf8(text));
    button->setObjectName(QString::fromUtf8(text));
    button->set_standard_look();
    button->set_font_px(ui::font_px_of_height(0.02, window));
    return button;
}

}  // namespace

void CatalogueEditor::accept_popup() {
    // One question at a time: a refresh while it is still on screen does not stack another.
    if (consent_popup_) return;
    const QSize window = window_size();
    auto* popup =
        new ui::Popup(&tool_, {QString::fromUtf8(kConsentTitle),
                               ui::font_px_of_height(0.025, window), ui::Box{0.5, 0.3}, false});
    popup->setObjectName(QStringLiteral("accept_popup"));
    auto* text =
        ui::popup_text(QString::fromUtf8(kConsentText), ui::font_px_of_height(0.015, window));
    text->set_markup(false);
    auto* accept = answer_button("ACCEPTEREN", window);
    auto* reject = answer_button("WEIGEREN", window);
    popup->set_content(new ConsentRow(text, accept, reject));
    connect(accept, &QAbstractButton::clicked, this, [this] { first_email_cat(); });
    connect(reject, &QAbstractButton::clicked, this, [this] { reject_sharing(); });
    consent_popup_ = popup;
    keep_popup(popup);
    clock_.schedule_once(popup, kShowAfter, [this, popup] {
        // One message at a time: the question waits until the notice that the user closed
        // the catalogue has been read, instead of lying over it.
        for (ui::Popup* other : open_popups())
            if (other != popup && other->is_open() &&
                other->objectName() == QLatin1String("catalogus_closed_popup")) {
                connect(other, &ui::Popup::dismissed, popup, [popup] { popup->open(); });
                return;
            }
        popup->open();
    });
    clock_.schedule_once(popup, kCloseAfter, [popup] {
        popup->dismiss();
        popup->deleteLater();
    });
}

void CatalogueEditor::first_email_cat() {
    if (consent_popup_) {
        consent_popup_->setEnabled(false);
        consent_popup_->dismiss();
    }
    consent_popup_ = nullptr;
    accepted_.set(Consent::accepted);
    start_mail();
}

void CatalogueEditor::reject_sharing() {
    accepted_.set(Consent::rejected);
    progress_line("StartPage.accepted=" + accepted_.text());
    if (ui::Popup* popup = consent_popup_) {
        popup->content()->setEnabled(false);
        clock_.schedule_once(popup, kCloseAfterRejection, [popup] { popup->dismiss(); });
    }
    consent_popup_ = nullptr;
}

}  // namespace slik::catalogue_editing
