/*
 * Turns the exception in flight into text, translates the messages it recognises and shows the
 * result in a modal box. A flag spans the time the box is open, so a nested failure returns at
 * once.
 */
#include "app/ExceptionHandler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

#include "app/ProductInfo.h"

namespace norvaly {
namespace {

bool g_showing = false;  // main thread only

// The settings file's messages come from below Qt in English; they are shown in the user's language.
QString Translated(const std::string& text) {
    static const char* const known[] = {
        QT_TRANSLATE_NOOP("norvaly::ExceptionHandler", "Unable to write to %1"),
        QT_TRANSLATE_NOOP("norvaly::ExceptionHandler", "Unable to read %1")};
    for (const char* pattern : known) {
        // Cutting the two characters of "%1" leaves the fixed part: "Unable to read /a" matches
        // "Unable to read ", and "/a" fills the translated pattern.
        const std::string prefix = std::string(pattern).substr(0, std::string(pattern).size() - 2);
        if (text.starts_with(prefix)) {
            return QCoreApplication::translate("norvaly::ExceptionHandler", pattern)
                .arg(QString::fromLocal8Bit(text.substr(prefix.size())));
        }
    }
    if (text == "Unknown error") {
        return QCoreApplication::translate("norvaly::ExceptionHandler", "Unknown error");
    }
    return QString::fromLocal8Bit(text);
}

}  // namespace

void ShowExceptionMessage(const std::string& text) {
    if (g_showing) {
        return;
    }
    // Set before exec(), which runs a nested event loop: timers still fire there and may fail
    // again.
    g_showing = true;
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kProductName), Translated(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ExceptionMessage"));
    box.exec();
    g_showing = false;
}

void HandleCurrentException() {
    try {
        // Rethrows the current exception to recover its type; with none being handled, this would
        // terminate the program.
        throw;
    } catch (const std::exception& e) {
        ShowExceptionMessage(e.what());
    } catch (...) {
        ShowExceptionMessage("Unknown error");
    }
}

}  // namespace norvaly
