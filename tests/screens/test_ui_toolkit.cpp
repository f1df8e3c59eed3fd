/*
 * Tests the widgets and helpers from which the screens are built, each in a small window of its
 * own or without any. Input is simulated with Qt Test, and results are read from geometry, from
 * signals or from the pixels of a rendered widget. Tests of timed behaviour use a manual clock
 * that moves when it is told to; one test runs the system clock on the real event loop. The image
 * cache and the cursor shape are shared by the whole process, so the tests that use them first put
 * them in a known state.
 */
#include "screens/ui/check_box.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/cursor.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/image_cache.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/markup.hpp"
#include "screens/ui/placement.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/ui/scroll_view.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace slik::ui;

// Gives back a window that is already on the display. EXPECT is used because ASSERT needs a
// function that returns void. The caller owns the window and, through it, the widgets created as
// its children.
std::unique_ptr<QWidget> make_window(int w = 800, int h = 600) {
    auto window = std::make_unique<QWidget>();
    window->resize(w, h);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// Qt Test hands a mouse event to the widget it is given; the window's routing to the widget
// under the pointer is done here.
void click_at(QWidget* window, QPoint pos) {
    // childAt gives null where no child lies, and the press then goes to the window itself. The
    // position is translated because mouseClick expects coordinates of the target.
    QWidget* target = window->childAt(pos);
    if (!target) target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, pos));
}

TEST(Placement, BoxAndCentreAreFractionsWithTheCentreMeasuredFromTheBottom) {
    const QSize window(1920, 1080);
    // Left is 0.9 x 1920 - 384 / 2 = 1536. The centre is 0.05 above the bottom, thus 1026 px from
    // the top, and 1026 - 54 / 2 = 999.
    EXPECT_EQ(placement_rect({{0.9, 0.05}, Box{0.2, 0.05}}, window), QRect(1536, 999, 384, 54));
    EXPECT_EQ(placement_rect({{0.05, 0.95}, Box{0.1, 0.1}}, window), QRect(0, 0, 192, 108));
    // No box: the whole window around the centre.
    EXPECT_EQ(placement_rect({{1.0, 0.78}, std::nullopt}, window), QRect(960, -302, 1920, 1080));
    // The same fraction gives different sizes: 0.02 x 1080 = 21.6 is rounded to 22, and 0.02 x
    // 1920 = 38.4 to 38.
    EXPECT_EQ(font_px_of_height(0.02, window), 22);
    EXPECT_EQ(font_px_of_width(0.02, window), 38);
    // Turns y round within a height of 100: 100 - 30 = 70. The x coordinate is unchanged.
    EXPECT_EQ(from_bottom_left({10, 30}, 100), QPointF(10, 70));
}

// The expected HTML leaves out the outer span, which the test adds around each case.
struct MarkupCase {
    const char* markup;
    const char* html_body;
};

TEST(Markup, TagsBecomeRichTextAndEverythingElseIsEscaped) {
    // The cases fix what happens to faulty markup: an open tag is closed at the end, a stray
    // closing tag vanishes, and an unknown tag or an impossible colour stays as visible text.
    // Closing an outer tag closes the one nested in it first.
    const MarkupCase cases[] = {
        {"[b]vet[/b] niet", "<b>vet</b> niet"},
        {"[color=353839]m3[/color]", "<span style=\"color:#353839\">m3</span>"},
        {"a\nb", "a<br/>b"},
        {"<script>&</script>", "&lt;script&gt;&amp;&lt;/script&gt;"},
        {"[b]open", "<b>open</b>"},
        {"stray[/b]", "stray"},
        {"[color=zzzzzz]x[/color]", "[color=zzzzzz]x"},
        {"[size=40]x", "[size=40]x"},
        {"[b][color=#FF0000]r[/b]", "<b><span style=\"color:#ff0000\">r</span></b>"},
        {"[b]100%[/b]  te", "<b>100%</b>  te"},
    };
    for (const auto& c : cases) {
        const QString want = QStringLiteral("<span style=\"white-space:pre-wrap\">") +
                             QString::fromUtf8(c.html_body) + QStringLiteral("</span>");
        EXPECT_EQ(markup_to_html(QString::fromUtf8(c.markup)).toStdString(), want.toStdString())
            << c.markup;
    }
    // Known tags are removed and unknown ones stay, as in the conversion to HTML.
    EXPECT_EQ(strip_markup(QStringLiteral("[b]x[/b] [y]")).toStdString(), "x [y]");
    // Plain text has its HTML characters escaped, but its square brackets have no meaning and are
    // kept.
    EXPECT_EQ(plain_to_html(QStringLiteral("[b]<i>")).toStdString(),
              "<span style=\"white-space:pre-wrap\">[b]&lt;i&gt;</span>");
}

TEST(InputFilters, AcceptWholeNumbersDigitsAndDecimals) {
    struct Case {
        InputFilter filter;
        const char* text;
        bool ok;
    };
    // The filter judges a text while it is being typed, so the incomplete "-" and the empty text
    // must pass. A minus is accepted for whole numbers, at the front, and refused for digits and
    // decimals.
    const Case cases[] = {
        {InputFilter::whole_number, "-", true},    {InputFilter::whole_number, "-12", true},
        {InputFilter::whole_number, "1-2", false}, {InputFilter::whole_number, "1.5", false},
        {InputFilter::digits, "123", true},        {InputFilter::digits, "-1", false},
        {InputFilter::decimal, "0.25", true},      {InputFilter::decimal, ".5", true},
        {InputFilter::decimal, "1.2.3", false},    {InputFilter::decimal, "-1", false},
        {InputFilter::none, "abc", true},          {InputFilter::digits, "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter_accepts(c.filter, QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(InputFilters, TypedCharactersAreFilteredButProgramTextIsNot) {
    auto window = make_window();
    auto* input = new TextInput(window.get());
    input->set_filter(InputFilter::whole_number);
    input->set_hint(QStringLiteral("Fractie"));
    input->setGeometry(10, 10, 200, 30);
    input->show();
    QSignalSpy changes(input, &QLineEdit::textChanged);
    // Of the five keys, "a" and the second minus are refused. The three accepted ones each change
    // the text once: "-", "-1", "-12".
    QTest::keyClicks(input, QStringLiteral("-1a2-"));
    EXPECT_EQ(input->text(), QStringLiteral("-12"));
    EXPECT_EQ(changes.count(), 3);
    // Text set by the program bypasses the filter, so a caller has to supply a suitable value
    // itself.
    input->setText(QStringLiteral("x"));
    EXPECT_EQ(input->text(), QStringLiteral("x"));
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Fractie"));
}

TEST(ManualClock, FiresInDueOrderRepeatsAndCancels) {
    ManualClock clock;
    QObject owner;
    std::vector<std::string> fired;
    clock.schedule_once(&owner, 2.0, [&] { fired.push_back("2s"); });
    auto tick = clock.schedule_interval(&owner, 0.5, [&] { fired.push_back("tick"); });
    auto cancelled = clock.schedule_once(&owner, 1.0, [&] { fired.push_back("never"); });
    clock.schedule_once(&owner, 1.0, [&] {
        fired.push_back("1s");
        // Scheduled from within a callback with no delay, it still runs in the same advance, but
        // after the tick that was already due at that moment.
        clock.schedule_once(&owner, 0.0, [&] { fired.push_back("now"); });
    });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.is_pending());
    // The tick comes at 0.5 s. At 1.0 s the one-shot precedes the second tick, and the call
    // scheduled by that one-shot comes last.
    clock.advance(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "1s", "tick", "now"}));
    tick.cancel();
    // With the tick cancelled, the call due at 2 s is the last thing left to fire, and afterwards
    // the clock holds nothing.
    clock.advance(5.0);
    EXPECT_EQ(fired.back(), "2s");
    EXPECT_EQ(clock.pending_count(), 0);
}

TEST(ManualClock, TimersDieWithTheirContext) {
    ManualClock clock;
    bool fired = false;
    // Declared outside the block so that the handle outlives the owner and can still be asked
    // about its state.
    TimerEvent event;
    {
        // The end of this block destroys the owner, which must take the timer with it; a callback
        // that uses its context would otherwise run on a dead object.
        QObject owner;
        event = clock.schedule_once(&owner, 1.0, [&] { fired = true; });
        EXPECT_TRUE(event.is_pending());
    }
    EXPECT_FALSE(event.is_pending());
    clock.advance(2.0);
    EXPECT_FALSE(fired);
}

TEST(SystemClock, OneShotTimerFiresOnTheEventLoop) {
    QObject owner;
    bool fired = false;
    auto event = system_clock().schedule_once(&owner, 0.01, [&] { fired = true; });
    EXPECT_TRUE(event.is_pending());
    // The wait runs the event loop, without which the timer could not fire. The limit of 2 s is
    // far above the delay of 10 ms, to allow for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    EXPECT_FALSE(event.is_pending());
}

TEST(LabelWidget, AWholeWindowLabelDoesNotTakeClicksFromTheButtonBelow) {
    auto window = make_window();
    FloatPage page(window.get());
    page.setGeometry(window->rect());
    page.show();
    auto* button = new ImageButton(QStringLiteral("knop"));
    page.add(button, {{0.5, 0.5}, Box{0.2, 0.1}});
    auto* label = new Label(QStringLiteral("[b]over alles heen[/b]"));
    // Added after the button and without a box, the label covers the whole window and lies on top.
    // A press must still reach the button, so the label has to be passed over when the widget
    // under the pointer is sought.
    page.add(label, {{0.5, 0.5}, std::nullopt});
    EXPECT_EQ(label->geometry(), window->rect());
    EXPECT_EQ(window->childAt(400, 300), button);
    QSignalSpy clicks(button, &ImageButton::clicked);
    click_at(window.get(), QPoint(400, 300));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(LabelWidget, WrappingTextStaysInsideTheWindow) {
    auto window = make_window(800, 600);
    FloatPage page(window.get());
    page.setGeometry(window->rect());
    auto* label = new Label(QStringLiteral("een lange tekst die moet afbreken"));
    label->set_wrap(true);
    label->set_alignment(HAlign::left, VAlign::middle);
    // Centred on the right edge without a box, the label runs from 400 to 1200, half of it outside
    // the window of 800.
    page.add(label, {{1.0, 0.5}, std::nullopt});
    EXPECT_EQ(label->geometry().left(), 400);
    // The 400 px outside the window plus 8 px of space make the margin 408, so the text wraps
    // where it can still be read.
    EXPECT_EQ(label->contentsMargins().right(), 408);  // wraps 8 px before the edge
    EXPECT_EQ(label->contentsMargins().left(), 0);
}

TEST(LabelWidget, PlacedByLeftEdgeAndTextBottomItsLastLineEndsThere) {
    auto window = make_window(800, 600);
    auto* label = new Label(QStringLiteral("Gekozen\nkwaliteitsklasse"), window.get());
    label->set_font_px(20);
    label->place_by_left_and_bottom(12, 300, 150);
    EXPECT_EQ(label->geometry().left(), 12);
    // QRect::bottom() is the last row inside the rectangle, so a text that ends at 300 has its
    // bottom at 299.
    EXPECT_EQ(label->geometry().bottom(), 299);
    // Both lines must fit; the 2 px allow for rounding in the line height.
    EXPECT_GE(label->geometry().height(), 2 * label->line_height() - 2);
}

// Converts to a format without transparency, so that pixel colours can be compared directly.
QImage render(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(ImageButtonWidget, ImageIsMultipliedByTheTintAndAMissingImageShowsTheTint) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grey.png"));
    QImage grey(10, 10, QImage::Format_RGB32);
    grey.fill(QColor(200, 200, 200));
    ASSERT_TRUE(grey.save(path));
    ImageButton button;
    button.resize(40, 20);
    button.set_background_image(path);
    // Each channel is multiplied on its own: 200 x 1, 200 x 0.5 and 200 x 0 give the 200, 100 and
    // 0 expected below.
    button.set_tint({1, 0.5, 0, 1});
    const QColor seen = render(button).pixelColor(2, 2);
    EXPECT_NEAR(seen.red(), 200, 2);
    EXPECT_NEAR(seen.green(), 100, 2);
    EXPECT_NEAR(seen.blue(), 0, 2);

    ImageButton missing;
    missing.resize(40, 20);
    // The file does not exist, so there is nothing to multiply and the tint appears at full
    // strength.
    missing.set_background_image(dir.filePath(QStringLiteral("absent.png")));
    missing.set_tint({0, 0, 1, 1});
    EXPECT_EQ(render(missing).pixelColor(2, 2), QColor(0, 0, 255));

    ImageButton standard;
    standard.resize(40, 20);
    standard.set_tint({0, 1, 0, 1});
    // Without an image of its own the button uses a standard look that is darker than the tint:
    // full green comes out as 88.
    EXPECT_EQ(render(standard).pixelColor(2, 2), QColor(0, 88, 0));
}

TEST(ImageCacheTest, CachedImageStaysUntilBypassedOrCleared) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    // The cache belongs to the process, so images left by an earlier test would upset the count
    // below.
    clear_image_cache();
    EXPECT_EQ(load_image(path).pixelColor(0, 0), QColor(Qt::red));
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path));
    // The file is blue by now, but the cached red image is returned; a change on disk goes
    // unnoticed on this path.
    EXPECT_EQ(load_image(path).pixelColor(0, 0), QColor(Qt::red));
    // Passing false reads the file afresh, and the cache still counts one image for this path
    // afterwards.
    EXPECT_EQ(load_image(path, false).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(image_cache_size(), 1);
    clear_image_cache();
    EXPECT_EQ(image_cache_size(), 0);
    EXPECT_EQ(load_image(path).pixelColor(0, 0), QColor(Qt::blue));
    // A file that cannot be read gives a null image, which callers can test for.
    EXPECT_TRUE(load_image(dir.filePath(QStringLiteral("none.png"))).isNull());
}

TEST(ImageCacheTest, APrefetchedDecodeIsTakenOnceAndDroppedWhenTheFileIsReadAfresh) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    const auto write = [&](Qt::GlobalColor colour) {
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path));
    };
    clear_image_cache();
    write(Qt::red);
    prefetch_images({path});
    // The picture of 8 x 4 becomes exactly 2 x 3, so its proportions are not kept.
    const QImage at_size = load_image_at(path, QSize(2, 3));
    EXPECT_EQ(at_size.size(), QSize(2, 3));
    EXPECT_EQ(at_size.pixelColor(1, 1), QColor(Qt::red));
    // Loading at a size takes the prefetched picture and puts nothing in the cache.
    EXPECT_EQ(image_cache_size(), 0);
    write(Qt::blue);
    // The prefetched red picture has been used up, so this call has to read the file, which is
    // blue now.
    EXPECT_EQ(load_image_at(path, QSize()).pixelColor(0, 0), QColor(Qt::blue));

    prefetch_images({path});
    write(Qt::green);
    // The prefetch was started while the file was blue. Reading afresh must give the new green and
    // also discard the waiting picture, or the next load could still return blue.
    EXPECT_EQ(load_image(path, false).pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(load_image(path).pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(image_cache_size(), 1);
    clear_image_cache();

    const QString missing = dir.filePath(QStringLiteral("none.png"));
    prefetch_images({missing});
    // Prefetching a file that does not exist is no error; the null image appears when it is asked
    // for.
    EXPECT_TRUE(load_image_at(missing, QSize(2, 3)).isNull());
}

TEST(StretchImageWidget, APictureDecodedAtItsSizeIsDecodedAgainWhenTheSizeChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("halves.png"));
    QImage halves(40, 20, QImage::Format_RGB32);
    halves.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) halves.setPixelColor(x, y, Qt::blue);
    ASSERT_TRUE(halves.save(path));
    StretchImage image;
    image.resize(20, 10);
    // The path goes along with the decoded picture because the widget needs it to decode again at
    // another size.
    image.set_image_at_size(path, load_image_at(path, QSize(20, 10)));
    image.show();
    EXPECT_EQ(image.image_size(), QSize(20, 10));
    const QImage small = image.grab().toImage();
    // The samples lie well away from the seam at x = 10, where scaling can mix the two colours.
    EXPECT_EQ(small.pixelColor(4, 5), QColor(Qt::red));
    EXPECT_EQ(small.pixelColor(15, 5), QColor(Qt::blue));
    image.resize(40, 20);
    // Enlarging the small picture would leave its size at 20 x 10; the new size shows that the
    // file was decoded again.
    EXPECT_EQ(image.image_size(), QSize(40, 20));
    EXPECT_EQ(image.grab().toImage().pixelColor(30, 10), QColor(Qt::blue));
}

TEST(StretchImageWidget, KeepRatioCentresTheLargestFittingPicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    ASSERT_TRUE(wide.save(path));
    StretchImage image;
    image.resize(100, 100);
    image.set_source(path);
    image.set_fit(StretchImage::Fit::keep_ratio);
    // A picture of 200 x 100 fits as 100 x 50, and the remaining 50 px are split into 25 above and
    // 25 below.
    EXPECT_EQ(image.displayed_rect(), QRectF(0, 25, 100, 50));
    image.set_fit(StretchImage::Fit::fill);
    EXPECT_EQ(image.displayed_rect(), QRectF(0, 0, 100, 100));
}

TEST(DrawingLayers, BehindIsCoveredByWidgetsAboveIsNot) {
    auto window = make_window(200, 100);
    FloatPage page(window.get());
    page.setGeometry(window->rect());
    page.set_background({1, 1, 1, 1});
    page.show();
    auto* cover = new ImageButton();
    cover->set_plain_look();
    cover->set_tint({0, 0, 0, 1});
    // The black button fills the page, so what is drawn behind the widgets cannot show through.
    page.add(cover, {{0.5, 0.5}, Box{1.0, 1.0}});
    // Bottom-left coordinates: y 90 is 10 px below the top edge.
    page.layer_behind().add_line({0, 90}, {200, 90}, 4, {0, 0, 1, 1});
    // y 20 from the bottom of a page 100 high is row 80 from the top, the row sampled below.
    page.layer_above().add_line({0, 20}, {200, 20}, 4, {1, 0, 0, 1});
    // The radius is negative, yet the ring is expected at the normal distance: 10 px to the right
    // of the centre, at x = 110.
    page.layer_above().add_circle({100, 50}, -10, 2, {0, 1, 0, 1});
    const QImage shot = render(page);
    EXPECT_EQ(shot.pixelColor(50, 80), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(50, 10), QColor(0, 0, 0));
    // Limits instead of exact values, because the edge of the ring may be blended with the black
    // below it.
    EXPECT_GT(shot.pixelColor(110, 50).green(), 200);
    EXPECT_LT(shot.pixelColor(110, 50).red(), 60);
    page.layer_above().clear();
    EXPECT_EQ(render(page).pixelColor(50, 80), QColor(0, 0, 0));
}

TEST(DropDownList, OpensBelowItsButtonSelectsAndClosesOnAnOutsidePress) {
    auto window = make_window(400, 300);
    auto* button = new ImageButton(QStringLiteral("Kies"), window.get());
    button->setGeometry(100, 50, 120, 30);
    button->show();
    auto* other = new ImageButton(QStringLiteral("ander"), window.get());
    other->setGeometry(300, 250, 80, 30);
    other->show();
    auto* list = new DropDown(window.get());
    for (const char* t : {"Ja", "Nee"}) list->add_choice(QString::fromUtf8(t), 25);
    // The list serves as context of the connection, so the connection ends when the list is
    // destroyed.
    QObject::connect(button, &ImageButton::clicked, list, [list, button] { list->open(button); });
    QSignalSpy chosen(list, &DropDown::selected);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(list->is_open());
    // The list starts at the lower edge of the button, 50 + 30 = 80, and takes over its width. Two
    // items of 25 px plus 2 px make the height 52.
    EXPECT_EQ(list->geometry(), QRect(100, 80, 120, 52));
    QTest::mouseClick(list->items()[1], Qt::LeftButton);
    EXPECT_FALSE(list->is_open());
    ASSERT_EQ(chosen.count(), 1);
    // The signal carries the text of the item, so callers do not need its position in the list.
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("Nee"));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(list->is_open());
    QSignalSpy other_clicks(other, &ImageButton::clicked);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(list->is_open());
    EXPECT_EQ(other_clicks.count(), 1);  // the press went on to the widget under it

    // Near the bottom edge the list opens above its button.
    button->move(100, 260);
    // Below the button the list would reach 290 + 52 = 342 in a window 300 high, so it ends just
    // above the top of the button at 260.
    list->open(button);
    EXPECT_EQ(list->geometry().bottom(), 259);
}

TEST(PopupWindow, AutoDismissClosesOnAnOutsideClickOnlyAndBlocksTheWidgetsBelow) {
    auto window = make_window(1000, 800);
    auto* below = new ImageButton(QStringLiteral("onder"), window.get());
    below->setGeometry(0, 0, 100, 50);
    below->show();
    QSignalSpy below_clicks(below, &ImageButton::clicked);

    // The popup stands on the stack with the window as parent. It is declared after the window and
    // so destroyed first; the other way round the window would delete it as its child.
    Popup popup(window.get(), {QStringLiteral("Titel"), 20, Box{0.6, 0.2}, true});
    popup.set_content(popup_text(QStringLiteral("inhoud"), 16));
    popup.open();
    // 0.6 x 1000 by 0.2 x 800 gives 600 x 160, centred in the window: (1000 - 600) / 2 = 200 and
    // (800 - 160) / 2 = 320.
    EXPECT_EQ(popup.panel_rect(), QRect(200, 320, 600, 160));
    click_at(window.get(), QPoint(500, 400));
    EXPECT_TRUE(popup.is_open());
    QSignalSpy closed(&popup, &Popup::dismissed);
    // This point is outside the panel but over the button below. The press closes the popup and is
    // used up by that, so the button must not report a click.
    click_at(window.get(), QPoint(20, 20));
    EXPECT_FALSE(popup.is_open());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(below_clicks.count(), 0);

    // With false as its last option the popup stays open after an outside press and still keeps it
    // from the button. It is closed here by calling dismiss.
    Popup blocking(window.get(), {QStringLiteral("LET OP"), 20, Box{0.6, 0.2}, false});
    blocking.open();
    click_at(window.get(), QPoint(20, 20));
    EXPECT_TRUE(blocking.is_open());
    EXPECT_EQ(below_clicks.count(), 0);
    blocking.dismiss();
    EXPECT_FALSE(blocking.is_open());
}

TEST(PopupWindow, ABoxTooSmallForItsTitleGrowsInsteadOfClipping) {
    auto window = make_window(600, 400);
    Popup popup(window.get(),
                {QStringLiteral("KAN UPDATES NIET OPHALEN, CONTROLEER UW INTERNETVERBINDING"), 20,
                 Box{0.5, 0.1}, true});
    popup.set_content(popup_text(
        QStringLiteral("De tool is optimaal te gebruiken met een werkende internetverbinding"),
        16));
    popup.open();
    // The box asks for 300 x 40. The width is kept and the height grows until the wrapped title
    // and the content fit.
    EXPECT_GT(popup.panel_rect().height(), 40);
    EXPECT_EQ(popup.panel_rect().width(), 300);
    EXPECT_GE(popup.content()->height(), popup.content()->heightForWidth(popup.content()->width()));
}

// A scroll view of 400 x 300 with content 900 high, so there is room to scroll, and one button
// near the top to tell clicks from drags.
struct ScrollFixture : ::testing::Test {
    void SetUp() override {
        window = make_window(400, 300);
        view = new ScrollView(clock, window.get());
        view->setGeometry(window->rect());
        auto* content = new QWidget;
        content->resize(400, 900);
        button = new ImageButton(QStringLiteral("rij"), content);
        button->setGeometry(50, 50, 300, 100);
        // The view sets the width of the content from here on, so the 400 given above is just a
        // starting size.
        view->set_content(content);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The view is given this clock for its glide, so it is declared before the window and outlives
    // the view.
    ManualClock clock;
    std::unique_ptr<QWidget> window;
    ScrollView* view = nullptr;
    ImageButton* button = nullptr;
};

TEST_F(ScrollFixture, ContentFollowsTheWidthAndPositionReadsOneAtTheTop) {
    EXPECT_EQ(view->content()->width(), view->viewport()->width());
    EXPECT_EQ(view->verticalScrollBar()->width(), ScrollView::bar_width_dp);
    EXPECT_DOUBLE_EQ(view->scroll_y(), 1.0);
    // The position runs against the scroll bar: 1 is the top, where the bar is at its minimum, and
    // 0 is the bottom.
    view->set_scroll_y(0.0);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(ScrollFixture, ADragShorterThanTheThresholdStaysAClick) {
    QSignalSpy clicks(button, &ImageButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 60));
    // Moving 8 px, from 60 to 52, is below the threshold: the button still reports a click and the
    // content does not shift at all.
    QTest::mouseMove(button, QPoint(100, 52));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 52));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(ScrollFixture, ALongerDragScrollsAndIsNoClick) {
    QSignalSpy clicks(button, &ImageButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 90));
    // The button moves with the content, so the pointer is given in the view's coordinates.
    QWidget* vp = view->viewport();
    // Taken before the content moves, since the same point on the button lies elsewhere in the
    // view after scrolling.
    const QPoint start = button->mapTo(vp, QPoint(100, 90));
    QTest::mouseMove(vp, start + QPoint(0, -20));
    QTest::mouseMove(vp, start + QPoint(0, -50));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_EQ(clicks.count(), 0);
    // The scroll equals the whole distance from the press, 50 px, so the part spent on reaching
    // the threshold is not lost.
    EXPECT_EQ(view->verticalScrollBar()->value(), 50);
    // The button did receive the press, so the view has to release it when the drag begins;
    // otherwise it would stay drawn as pressed.
    EXPECT_FALSE(button->isDown());
}

TEST_F(ScrollFixture, WheelScrollingGlidesToAStop) {
    // An angle of -120 is one notch of an ordinary wheel, turned so that the content moves towards
    // its end.
    QWheelEvent wheel(QPointF(200, 150), view->mapToGlobal(QPointF(200, 150)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_TRUE(view->is_gliding());
    // The event only starts the glide; the distance is covered as the clock advances, so the
    // position can be compared early on and after the stop.
    clock.advance(0.1);
    const int early = view->verticalScrollBar()->value();
    EXPECT_GT(early, 0);
    clock.advance(10.0);
    EXPECT_FALSE(view->is_gliding());
    const int end = view->verticalScrollBar()->value();
    EXPECT_GT(end, early);
    // One notch: 20 px at end factor 15 per second, run out by the friction of the glide.
    EXPECT_NEAR(end, 100, 10);
}

TEST(Cursor, ShapesApplyToTheWholeApplication) {
    set_system_cursor(CursorShape::wait);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    set_system_cursor(CursorShape::ibeam);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    set_system_cursor(CursorShape::crosshair);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    set_system_cursor(CursorShape::hand);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    // The arrow is set as an override like the other shapes, so Qt still reports an override
    // cursor with that shape.
    set_system_cursor(CursorShape::arrow);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    EXPECT_EQ(system_cursor(), CursorShape::arrow);
}

TEST(SmallControls, CheckBoxTogglesOnItsWholeBoxAndProgressStaysInRange) {
    auto window = make_window(300, 100);
    auto* box = new CheckBox(window.get());
    box->setGeometry(0, 0, 200, 30);
    box->show();
    QSignalSpy toggles(box, &CheckBox::toggled);
    // The press lands near the right end, far from where the mark is expected, and must toggle the
    // box all the same.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(190, 5));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(toggles.count(), 1);

    ProgressBar bar(1000);
    // Twelve steps of 100 would make 1200; the value is held at the maximum of 1000, and a
    // negative value is raised to 0.
    for (int i = 0; i < 12; ++i) bar.set_value(bar.value() + 100);
    EXPECT_EQ(bar.value(), 1000);
    bar.set_value(-5);
    EXPECT_EQ(bar.value(), 0);
}

}  // namespace
