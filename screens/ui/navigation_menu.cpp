/*
 * Builds the menu button and its drop-down list, and turns a chosen item into the name of a screen
 * or action. Pressing an item selects a plain string on the list; navigation_target maps that
 * string to a target, which goes to the caller's show_screen. The fixed items come from one table,
 * while the recent files are removed and added again each time the list opens. Their source is a
 * single function shared by all menus.
 */
#include "screens/ui/navigation_menu.hpp"

#include "screens/ui/dropdown.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_button.hpp"

#include <QFileInfo>

#include <array>
#include <utility>

namespace slik::ui {

namespace {

struct MenuItem {
    // Doubles as the key that navigation_target and menu_item_text look up, so labels must be
    // unique and match exactly.
    const char* label;
    const char* target;
    const char* shortcut;
};

// The first three switch screens; the others are actions the application object handles.
const std::array<MenuItem, 11> items{{
    {"Hoofdmenu", "Start", ""},
    {"Toets", "Bagger", ""},
    {"Resultaat", "Result", ""},
    {"Opslaan", "Opslaan", "Ctrl+S"},
    {"Openen", "Openen", "Ctrl+O"},
    {"Exporteren", "Exporteren", "Ctrl+E"},
    {"Vergelijken", "Vergelijken", ""},
    {"PDF-rapport", "PDF", "Ctrl+P"},
    {"Ververs score", "Ververs", "F5"},
    {"Disclaimer en hulp", "Hulp", "F1"},
    {"Afsluiten", "Afsluiten", "Ctrl+Q"},
}};

std::function<QStringList()>& recent_source() {
    static std::function<QStringList()> source;
    return source;
}

// The colon keeps a recent file apart from the "Openen" action: "Openen:/a/b" is passed on whole,
// path included, while "Openen" alone is found in the table.
constexpr const char* recent_prefix = "Openen:";

}  // namespace

QString navigation_target(const QString& item) {
    for (const MenuItem& m : items)
        if (item == QString::fromUtf8(m.label)) return QString::fromUtf8(m.target);
    if (item.startsWith(QLatin1String(recent_prefix))) return item;
    // An empty target tells the menu's selection handler to do nothing, so items added by a caller
    // under other names do not reach show_screen.
    return {};
}

QString menu_item_text(const QString& label) {
    for (const MenuItem& m : items)
        if (label == QString::fromUtf8(m.label) && *m.shortcut)
            return label + QStringLiteral("   (") + QString::fromUtf8(m.shortcut) +
                   QStringLiteral(")");
    return label;
}

void set_recent_files_source(std::function<QStringList()> source) {
    // Menus that already exist use the new source too, as they ask for it on opening.
    recent_source() = std::move(source);
}

NavigationMenu make_navigation_menu(FloatPage& page, const QString& menu_image, Rgba item_tint,
                                    std::function<void(const QString&)> show_screen) {
    const QSize window = page.window_size();
    NavigationMenu menu;
    menu.list = new DropDown(page.window());
    menu.list->setObjectName(QStringLiteral("dropdown_menu"));
    menu.list->setAccessibleName(QStringLiteral("Menu"));
    // The list belongs to the page's widgets, so it goes when the page is drawn anew.
    QObject::connect(&page, &QObject::destroyed, menu.list, &QObject::deleteLater);
    // In a window 1000 pixels high an item is 40 pixels high with 15-pixel text.
    const int item_height = font_px_of_height(0.04, window);
    const int item_font = font_px_of_height(0.015, window);
    auto style = [&](ImageButton* item) {
        item->set_standard_look();
        item->set_tint(item_tint);
        item->set_font_px(item_font);
        item->set_markup(true);
    };
    DropDown* list = menu.list;
    for (const MenuItem& m : items) {
        const QString label = QString::fromUtf8(m.label);
        ImageButton* item = list->add_item(menu_item_text(label), item_height);
        // The bare label is selected, not the text with the shortcut, because navigation_target
        // would not recognise "Opslaan   (Ctrl+S)".
        QObject::connect(item, &ImageButton::pressed, list, [list, label] { list->select(label); });
        item->setObjectName(QStringLiteral("menu_") + QString::fromUtf8(m.target));
        item->setAccessibleName(label);
        if (*m.shortcut)
            item->setAccessibleDescription(QStringLiteral("Sneltoets ") +
                                           QString::fromUtf8(m.shortcut));
        style(item);
    }
    QObject::connect(list, &DropDown::selected, list, [show_screen](const QString& item) {
        const QString target = navigation_target(item);
        if (!target.isEmpty()) show_screen(target);
    });
    // The files opened or saved last, under the items, as they are when the list opens.
    QObject::connect(list, &DropDown::opening, list, [list, style, item_height] {
        // Recent items are known by their object name. The comparison is case-sensitive, so the
        // fixed "menu_Result" does not match.
        for (ImageButton* old : list->items())
            if (old->objectName().startsWith(QLatin1String("menu_recent"))) list->remove_item(old);
        // Calling an empty std::function throws, so without a source the list ends with its fixed
        // items.
        if (!recent_source()) return;
        int n = 0;
        for (const QString& file : recent_source()()) {
            // The value carries the full path while the text shows only the file name, so files of
            // the same name in different folders stay distinct.
            const QString value = QString::fromUtf8(recent_prefix) + file;
            ImageButton* item = list->add_item(
                QStringLiteral("Recent: ") + QFileInfo(file).fileName(), item_height);
            item->setObjectName(QStringLiteral("menu_recent") + QString::number(n++));
            item->setAccessibleName(QStringLiteral("Recent bestand openen: ") + file);
            item->set_markup(false);
            QObject::connect(item, &ImageButton::pressed, list,
                             [list, value] { list->select(value); });
            style(item);
            // Has to come after style, which turns markup on; a file name containing "[b]" should
            // show as written.
            item->set_markup(false);
        }
    });

    menu.button = new ImageButton();
    menu.button->setObjectName(QStringLiteral("mainbutton"));
    menu.button->setAccessibleName(QStringLiteral("Menu"));
    menu.button->setAccessibleDescription(
        QStringLiteral("Opent het menu met de schermen, opslaan, openen en afsluiten"));
    menu.button->set_background_image(menu_image);
    menu.button->set_pressed_image(menu_image);
    // The vertical centre counts from the bottom, so this is the top left corner: in a 1000 × 800
    // window the box is 100 × 80 and touches both edges.
    page.add(menu.button, {{0.05, 0.95}, Box{0.1, 0.1}});
    ImageButton* button = menu.button;
    // Opens on release, whereas the items act on press. With the list as context, the connection
    // ends when the list is deleted.
    QObject::connect(button, &ImageButton::clicked, list, [list, button] { list->open(button); });
    return menu;
}

}  // namespace slik::ui
