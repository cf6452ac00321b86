#include "app/ExceptionHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/ProductInfo.h"

namespace norvaly {
namespace {

bool g_showing = false;  // main thread only

}  // namespace

void ShowExceptionMessage(const std::string& text) {
    if (g_showing) {
        return;
    }
    g_showing = true;
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kProductName), QString::fromLocal8Bit(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ExceptionMessage"));
    box.exec();
    g_showing = false;
}

void HandleCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowExceptionMessage(e.what());
    } catch (...) {
        ShowExceptionMessage("Unknown error");
    }
}

}  // namespace norvaly
