#include "screens/ui/navigation_menu.hpp"

#include "screens/ui/dropdown.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_button.hpp"

#include <array>
#include <utility>

namespace slik::ui {

namespace {
// The last four are actions, not screens: the application object handles their targets.
const std::array<std::pair<const char*, const char*>, 7> items{{
    {"Hoofdmenu", "Start"},
    {"Toets", "Bagger"},
    {"Resultaat", "Result"},
    {"Opslaan", "Opslaan"},
    {"Openen", "Openen"},
    {"Exporteren", "Exporteren"},
    {"Vergelijken", "Vergelijken"},
}};
}  // namespace

QString navigation_target(const QString& item) {
    for (const auto& [label, screen] : items)
        if (item == QString::fromUtf8(label)) return QString::fromUtf8(screen);
    return {};
}

NavigationMenu make_navigation_menu(FloatPage& page, const QString& menu_image, Rgba item_tint,
                                    std::function<void(const QString&)> show_screen) {
    const QSize window = page.window_size();
    NavigationMenu menu;
    menu.list = new DropDown(page.window());
    menu.list->setObjectName(QStringLiteral("dropdown_menu"));
    // The list belongs to the page's widgets, so it goes when the page is drawn anew.
    QObject::connect(&page, &QObject::destroyed, menu.list, &QObject::deleteLater);
    for (const auto& [label, screen] : items) {
        ImageButton* item =
            menu.list->add_choice(QString::fromUtf8(label), font_px_of_height(0.04, window));
        item->setObjectName(QStringLiteral("menu_") + QString::fromUtf8(screen));
        item->set_standard_look();
        item->set_tint(item_tint);
        item->set_font_px(font_px_of_height(0.015, window));
        item->set_markup(true);
    }
    QObject::connect(menu.list, &DropDown::selected, menu.list, [show_screen](const QString& item) {
        const QString target = navigation_target(item);
        if (!target.isEmpty()) show_screen(target);
    });

    menu.button = new ImageButton();
    menu.button->setObjectName(QStringLiteral("mainbutton"));
    menu.button->set_background_image(menu_image);
    menu.button->set_pressed_image(menu_image);
    page.add(menu.button, {{0.05, 0.95}, Box{0.1, 0.1}});
    DropDown* list = menu.list;
    ImageButton* button = menu.button;
    QObject::connect(button, &ImageButton::clicked, list, [list, button] { list->open(button); });
    return menu;
}

}  // namespace slik::ui
