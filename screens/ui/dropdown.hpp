#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace slik::ui {

class ImageButton;

/// A list of buttons that opens attached to another widget, below it when there is room in
/// the window and above it otherwise, as wide as that widget. A press anywhere outside the
/// list and its widget closes it and goes on to whatever lies there.
class DropDown final : public QWidget {
    Q_OBJECT
public:
    /// The list lives in `window` (the top-level widget) so that it can cover any page.
    explicit DropDown(QWidget* window);
    ~DropDown() override;

    /// Adds an item `height` pixels high; the caller styles it and connects it to `select`.
    ImageButton* add_item(const QString& text, int height);
    /// The same item, its press already selecting its text.
    ImageButton* add_choice(const QString& text, int height);
    const std::vector<ImageButton*>& items() const { return items_; }
    /// Takes an item out of the list and deletes it.
    void remove_item(ImageButton* item);

    void open(QWidget* attach_to);
    void dismiss();
    bool is_open() const { return isVisible(); }
    QWidget* attached_to() const { return attach_to_; }

    /// Reports a chosen value and closes the list.
    void select(const QString& value);

signals:
    /// Just before the list shows: its items may still change.
    void opening();
    void selected(const QString& value);
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    void move_focus(int step);

    std::vector<ImageButton*> items_;
    QPointer<QWidget> attach_to_;
};

}  // namespace slik::ui
