#pragma once

#include <QString>

class QWidget;

// The program's title, from its executable's file name: the part before the first ".",
// first character in upper case, the rest in lower case ("ALARM.EXE" gives "Alarm").
QString TitleFromExecutableName(const QString& path);
QString ApplicationTitle();

// The message as the error box shows it: a full stop is added when the message is not
// empty and its last character comes after "." in Unicode.
QString ErrorBoxText(const QString& message);

// A modal error box with the program's title as caption and a single OK button.
void ShowErrorBox(const QString& message);
