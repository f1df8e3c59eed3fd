#pragma once

#include "screens/ui/placement.hpp"

#include <QPointer>
#include <QWidget>

namespace slik::ui {

class Label;

/// A popup inside the window: a titled panel of the given box, centred, over a dimmed
/// window that takes every pointer press while the popup is open. With `auto_dismiss` a
/// press outside the panel, or Escape, closes it; without, only the program closes it. Open,
/// it holds the keyboard focus: Tab runs round its own controls, and closing gives the focus
/// back to where it was.
class Popup final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        int title_px = 16;
        Box box{0.6, 0.1};
        bool auto_dismiss = true;
    };

    Popup(QWidget* window, Options options);

    /// Takes the content; it fills the panel below the title. Replaces earlier content.
    void set_content(QWidget* content);
    QWidget* content() const { return content_; }
    QString title() const { return options_.title; }
    void set_title(const QString& title);
    bool auto_dismiss() const { return options_.auto_dismiss; }
    /// The panel, in window coordinates.
    QRect panel_rect() const { return panel_; }

    void open();
    void dismiss();
    bool is_open() const { return isVisible(); }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    Options options_;
    Label* title_label_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> focus_before_;
    QRect panel_;
    int separator_y_ = 0;
};

/// A label made to be a popup's content: wrapping, left and top aligned unless set.
Label* popup_text(const QString& text, int font_px);

}  // namespace slik::ui
