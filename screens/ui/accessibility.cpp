/*
 * Gives screen readers an interface for the toolkit's widgets through one factory registered with
 * Qt. Qt offers the factory a class name and an object, and gets back a role, in two cases with a
 * subclass that adds a value or a title. The subclasses copy no widget state but read the live
 * widget at each query. Registration belongs before the first query, because Qt keeps the
 * interface it once made for a widget.
 */
#include "screens/ui/accessibility.hpp"

#include "screens/ui/dropdown.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/ui/stretch_image.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

namespace slik::ui {

namespace {

class ProgressBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(ProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // The cast matters: the value interface is the second base, at another address than the first,
    // and the caller receives a bare void pointer.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QStringLiteral("%1 procent").arg(qRound(percent()));
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return bar()->value(); }
    // Ignored, so assistive software can read the bar but not move it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    ProgressBar* bar() const { return static_cast<ProgressBar*>(widget()); }
    double percent() const {
        // A value of 1 with a maximum of 3 gives 33.3, spoken as "33 procent"; a maximum of zero
        // or less gives 0 instead of a division by zero.
        return bar()->maximum() > 0 ? 100.0 * bar()->value() / bar()->maximum() : 0.0;
    }
};

class PopupAccessible final : public QAccessibleWidget {
public:
    explicit PopupAccessible(Popup* popup) : QAccessibleWidget(popup, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override {
        // An accessible name set on the popup wins over its title.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<Popup*>(widget())->title();
        return QAccessibleWidget::text(t);
    }
};

// The "decoration" property is read when the interface is made, so it has to be set before the
// widget is first queried.
QAccessibleInterface* toolkit_factory(const QString& class_name, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // A button that only decorates (a frame that lights up with the pointer) is a picture.
    if (class_name == QLatin1String("slik::ui::ImageButton") &&
        object->property("decoration").toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    if (class_name == QLatin1String("slik::ui::StretchImage"))
        return new QAccessibleWidget(static_cast<StretchImage*>(object), QAccessible::Graphic);
    if (class_name == QLatin1String("slik::ui::ProgressBar"))
        return new ProgressBarAccessible(static_cast<ProgressBar*>(object));
    if (class_name == QLatin1String("slik::ui::Popup"))
        return new PopupAccessible(static_cast<Popup*>(object));
    if (class_name == QLatin1String("slik::ui::DropDown"))
        return new QAccessibleWidget(static_cast<DropDown*>(object), QAccessible::List);
    // Null leaves the object to Qt's other factories and its defaults.
    return nullptr;
}

}  // namespace

void install_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(toolkit_factory);
}

}  // namespace slik::ui
