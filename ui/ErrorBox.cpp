/*
 * Builds a modal error box whose caption comes from the name the program was started by.
 */
#include "ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

QString TitleFromExecutableName(const QString& path)
{
    QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    // Executables are lower case on Linux, so the first letter is raised: "zelvo" is "Zelvo".
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ApplicationTitle()
{
    // The first argument is the name as launched, so a symbolic link's own name becomes the title.
    const QStringList arguments = QCoreApplication::arguments();
    const QString path =
        arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.first();
    return TitleFromExecutableName(path);
}

QString ErrorBoxText(const QString& message)
{
    // Letters and digits sort after "." and get one; "!" and ")" sort before it and stay last.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // Otherwise Qt would guess, and could render tags in the message as markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks the caller until the box closes, while a nested event loop keeps timers and queued
    // calls running.
    box.exec();
}
