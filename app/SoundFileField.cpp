#include "app/SoundFileField.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>

#include "app/FileSystemName.h"

namespace norvaly {

void SoundFileField::Set(const std::string& path) {
    path_ = path;
    pathShown_ = QFile::decodeName(QByteArray::fromStdString(path));
    box_.setText(pathShown_);
}

std::string SoundFileField::Path() const {
    const QString text = box_.text();
    return text == pathShown_ ? path_ : QFile::encodeName(text).toStdString();
}

bool SoundFileField::Browse(QWidget& parent) {
    // A dialog of its own for each click: one kept between uses keeps a thread and its memory
    // all day, and its name box's completion popup could stay open over OK after Enter.
    QFileDialog OpenDialog1(&parent);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    // Any name is taken (one that is not there plays nothing): Qt's check that a file exists goes
    // by the text it shows, so it would refuse a name that is not valid UTF-8.
    OpenDialog1.setFileMode(QFileDialog::AnyFile);
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1.setNameFilters({tr("MP3  Files{*.mp3} (*.mp3)"), tr("WAV Files{*.wav} (*.wav)")});
    OpenDialog1.setDirectory(BrowseFolder());
    if (OpenDialog1.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList files = OpenDialog1.selectedFiles();
    if (files.isEmpty()) {
        return false;
    }
    Set(FileSystemName(files.front()));
    return true;
}

QString SoundFileField::BrowseFolder() const {
    const std::string path = Path();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        const QString folder =
            QFile::decodeName(QByteArray::fromStdString(path.substr(0, std::max<std::size_t>(slash, 1))));
        if (QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

}  // namespace norvaly
