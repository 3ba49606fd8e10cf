#pragma once

#include <QApplication>

// Shows an exception that escapes an event handler in the error box and lets the
// event loop go on.
class ZelvoApplication : public QApplication {
    Q_OBJECT
public:
    ZelvoApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
