#pragma once
// SoundFileField: the Sound page's file box as a path of bytes. The box shows a name that is not
// valid text with replacement characters; while it shows what it was given, the bytes it was
// given stand for it, so such a name survives the box. Browse asks for a file.
#include <QCoreApplication>
#include <QString>
#include <string>

class QLineEdit;
class QWidget;

namespace norvaly {

class SoundFileField {
    Q_DECLARE_TR_FUNCTIONS(norvaly::SettingsWindow)

  public:
    explicit SoundFileField(QLineEdit& box) : box_(box) {}

    void Set(const std::string& path);
    std::string Path() const;
    // Runs a file dialog over `parent`, starting in the folder of the path shown (else at home);
    // true when a file was chosen, which the box then shows.
    bool Browse(QWidget& parent);

  private:
    QString BrowseFolder() const;

    QLineEdit& box_;
    std::string path_;   // the path last put into the box
    QString pathShown_;  // and how it was shown there
};

}  // namespace norvaly
