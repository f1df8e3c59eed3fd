// The toolkit from the keyboard: buttons and check boxes worked with Space and Enter, the
// focus mark, drop-down lists and popups that hold the focus, and the reading order of Tab.

#include "screens/ui/check_box.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/text_input.hpp"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace slik::ui;

class Keys : public ::testing::Test {
protected:
    // Focus exists only in the active window, so QApplication::focusWidget() would stay null
    // without the activation. If the window does not become active in time, the ASSERT fails the
    // test before its body runs.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The focus widget is looked up again at each call, so a run of keys follows the focus as it
    // moves, as it would for a user. With no focus widget the key goes to the window itself.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), k,
                        m);
    }
    // The window owns the button, so the returned pointer holds until the fixture is torn down.
    // The window is already on screen, and a child added to a visible parent stays hidden until
    // show() is called.
    ImageButton* button(const QString& name, QRect at) {
        auto* b = new ImageButton(name, window.get());
        b->setObjectName(name);
        b->setGeometry(at);
        b->show();
        return b;
    }
    // Destroyed after the test body, so a DropDown or Popup on a test's stack goes first and is
    // not deleted a second time as a child of the window.
    std::unique_ptr<QWidget> window;
};

TEST_F(Keys, SpaceAndEnterPressAndClickAButtonOnceEachAndAClickLeavesTheFocusAlone) {
    auto* input = new TextInput(window.get());
    input->setGeometry(10, 10, 100, 20);
    input->show();
    ImageButton* b = button(QStringLiteral("b"), {10, 50, 100, 30});
    QSignalSpy pressed(b, &QAbstractButton::pressed);
    QSignalSpy clicked(b, &QAbstractButton::clicked);
    // The input holds the focus before the mouse click, so a button that took the focus on a click
    // would be noticed.
    input->setFocus();
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), input);
    EXPECT_EQ(clicked.count(), 1);
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        b->setFocus(Qt::TabFocusReason);
        // Both spies start from zero for each key, so the counts of 1 belong to that key alone.
        // keyClick sends the press and the release, which is why the button must be up again
        // afterwards.
        pressed.clear();
        clicked.clear();
        key(k);
        EXPECT_EQ(pressed.count(), 1) << k;
        EXPECT_EQ(clicked.count(), 1) << k;
        EXPECT_FALSE(b->isDown());
    }
    // Shift+Enter is not a press.
    clicked.clear();
    // The button still has the focus from the last round of the loop, so the modifier alone makes
    // the difference.
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(Keys, ACheckBoxTogglesWithSpaceAndEnter) {
    auto* box = new CheckBox(window.get());
    box->setGeometry(10, 10, 30, 30);
    box->show();
    box->setFocus(Qt::TabFocusReason);
    // The box starts unchecked, so Space has to give true and Return has to bring it back to
    // false; a key that did nothing would fail its own line.
    key(Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    key(Qt::Key_Return);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(Keys, TheFocusMarkShowsOnlyWhileTheButtonHasTheFocus) {
    ImageButton* b = button(QString(), {10, 10, 100, 40});
    b->set_plain_look();
    b->set_tint({1, 1, 1, 1});
    ImageButton* other = button(QString(), {10, 100, 100, 40});
    // Another button takes the focus first, so that the picture without the mark is taken while b
    // does not have the focus.
    other->setFocus(Qt::TabFocusReason);
    const QImage without = b->grab().toImage();
    b->setFocus(Qt::TabFocusReason);
    const QImage with = b->grab().toImage();
    EXPECT_EQ(without.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(with.pixelColor(1, 1), focus_colour());
    // (50, 20) is the middle of the 100 by 40 button: the mark colours the pixel near the corner
    // and leaves the inside as it was.
    EXPECT_EQ(with.pixelColor(50, 20), QColor(Qt::white));
}

TEST_F(Keys, AListTakesTheFocusOnItsChosenItemRunsRoundAndGivesItBack) {
    ImageButton* opener = button(QStringLiteral("Nee"), {10, 10, 100, 30});
    DropDown list(window.get());
    for (const char* item : {"Ja", "Nee", "Weet niet"})
        list.add_choice(QString::fromUtf8(item), 30);
    QSignalSpy selected(&list, &DropDown::selected);
    // The list is the connection's context object, so the connection ends with the list although
    // the opener lives longer.
    QObject::connect(opener, &QAbstractButton::clicked, &list, [&] { list.open(opener); });

    opener->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(list.is_open());
    EXPECT_EQ(QApplication::focusWidget(), list.items()[1]);  // what the button shows
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list.items()[2]);
    key(Qt::Key_Tab);  // round to the first, never out to the page
    EXPECT_EQ(QApplication::focusWidget(), list.items()[0]);
    key(Qt::Key_Escape);
    EXPECT_FALSE(list.is_open());
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(QApplication::focusWidget(), opener);

    // The second opening has to start at "Nee" again, as the opener still shows it; from index 1,
    // Up goes to index 0, "Ja", and Return chooses that.
    key(Qt::Key_Return);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toString(), QStringLiteral("Ja"));
    EXPECT_FALSE(list.is_open());
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST_F(Keys, EscapeClosesAPopupTheUserMayCloseAndNotOneOnlyTheProgramCloses) {
    ImageButton* behind = button(QStringLiteral("achter"), {10, 10, 100, 30});
    behind->setFocus(Qt::TabFocusReason);
    for (const bool user_may_close : {true, false}) {
        // A new popup for each round: in the first, Escape closes it; in the second, it stays open
        // and dismiss() has to close it. Both ways must give the focus back to the button behind.
        Popup popup(window.get(), {QStringLiteral("Let op"), 16, Box{0.6, 0.3}, user_may_close});
        auto* inside = new QWidget;
        auto* ok = new ImageButton(QStringLiteral("OK"), inside);
        ok->setGeometry(0, 0, 60, 20);
        // The content is complete before open(), which then has a control to give the focus to.
        popup.set_content(inside);
        popup.open();
        EXPECT_EQ(QApplication::focusWidget(), ok);
        key(Qt::Key_Tab);  // the only control: Tab stays on it
        EXPECT_EQ(QApplication::focusWidget(), ok);
        key(Qt::Key_Escape);
        EXPECT_EQ(popup.is_open(), !user_may_close);
        if (popup.is_open()) popup.dismiss();
        EXPECT_EQ(QApplication::focusWidget(), behind);
    }
}

TEST_F(Keys, TabGoesInReadingOrderWhateverTheOrderTheWidgetsWereMadeIn) {
    // Made bottom right first; read top left first, a line from the left.
    ImageButton* volgende = button(QStringLiteral("volgende"), {600, 550, 150, 30});
    ImageButton* vorige = button(QStringLiteral("vorige"), {10, 552, 150, 26});
    auto* second = new TextInput(window.get());
    second->setObjectName(QStringLiteral("tweede"));
    second->setGeometry(300, 300, 100, 20);
    second->show();
    auto* first = new TextInput(window.get());
    first->setObjectName(QStringLiteral("eerste"));
    first->setGeometry(300, 200, 100, 20);
    first->show();
    ImageButton* menu = button(QStringLiteral("mainbutton"), {0, 0, 80, 60});
    // By its place this button would come between the two inputs, at y 250 between 200 and 300;
    // being hidden, it must be missing from the order.
    ImageButton* hidden = button(QStringLiteral("verborgen"), {300, 250, 100, 20});
    hidden->hide();

    // The bottom buttons count as one line although their tops differ: 550 + 30 / 2 and 552 + 26 /
    // 2 both put the middle at 565, so the left one comes first. Sorting by the top edge would put
    // "volgende" before "vorige".
    const std::vector<QWidget*> order = tab_sequence(*window);
    EXPECT_EQ(order, (std::vector<QWidget*>{menu, first, second, vorige, volgende}));
    order_tab_by_position(*window);
    // The menu button leads the reading order but is not an input, so the focus goes to the input
    // at y 200.
    focus_first_input(*window);
    EXPECT_EQ(QApplication::focusWidget(), first);
    QStringList visited;
    // Four steps from the first input: three to the end of the page, and one that goes round to
    // the menu button at the top.
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, (QStringList{QStringLiteral("tweede"), QStringLiteral("vorige"),
                                    QStringLiteral("volgende"), QStringLiteral("mainbutton")}));
}

}  // namespace
