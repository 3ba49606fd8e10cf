#pragma once

#include "FileDescriptor.h"

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the UI thread, so that a close
// request from outside runs the same teardown as any other.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void closeRequested();

private:
    static void handleSignal(int number);
    void readSignal();

    FileDescriptor m_readEnd;
    QSocketNotifier* m_notifier = nullptr;
};
