/*
 * Puts a question to the user in a modal message box and turns the clicked button back into its
 * index among the question's choices.
 */
#include "screens/ui/question.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace slik::ui {

Asker default_asker() {
    return [](QWidget* parent, const Question& question) {
        QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                        parent);
        box.setObjectName(QStringLiteral("question"));
        std::vector<QPushButton*> buttons;
        for (const QString& choice : question.choices)
            buttons.push_back(box.addButton(choice, QMessageBox::ActionRole));
        // Without buttons there is nothing to ask, so the box is not shown.
        if (buttons.empty()) return question.safe_choice;
        // The clamp keeps the index on an existing button: with three choices, 5 becomes 2 and -1
        // becomes 0.
        QPushButton* safe = buttons.at(static_cast<std::size_t>(
            std::clamp(question.safe_choice, 0, static_cast<int>(buttons.size()) - 1)));
        box.setDefaultButton(safe);
        box.setEscapeButton(safe);
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
        return question.safe_choice;
    };
}

}  // namespace slik::ui
