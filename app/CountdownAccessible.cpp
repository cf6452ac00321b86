/*
 * Registers a factory with Qt's accessibility layer that answers for one widget class and returns
 * null for other objects, leaving them to Qt.
 */
#include "app/CountdownAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace norvaly {
namespace {

QAccessibleInterface* CountdownFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("norvaly::CountdownWindow") && object != nullptr && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    }
    return nullptr;
}

}  // namespace

void InstallCountdownAccessibility() {
    // A function-local static is initialised once, so repeated calls cannot add the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(CountdownFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace norvaly
