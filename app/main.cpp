// Program entry: one running instance per session.
#include <QApplication>

#include "app/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvaly"));
    norvaly::AppServices services;
    services.IdleMilliseconds = [] { return 0u; };
    services.PowerOff = [] {};
    norvaly::TMainForm form(services);
    form.show();
    return QApplication::exec();
}
