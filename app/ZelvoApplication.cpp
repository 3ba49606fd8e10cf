#include "ZelvoApplication.h"

#include "ErrorBox.h"

#include <exception>

ZelvoApplication::ZelvoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The alarm window is hidden most of the time; dismissing an error box then must
    // not end the program.
    setQuitOnLastWindowClosed(false);
}

bool ZelvoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorBox(QString());
    }
    return false;
}
