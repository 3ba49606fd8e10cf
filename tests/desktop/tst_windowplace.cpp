// Where a window that comes and goes shows itself, on two monitors side by side (Qt's
// offscreen platform with two screens, two_screens.json): centred on the monitor with
// the pointer while nobody has moved it, put back there when the window manager put it
// elsewhere, and exactly where the user put it once moved. Real window managers are the
// end-to-end tests' (tests/e2e/e2e_window_manager.sh, e2e_two_monitors.sh).
#include "WindowPlace.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

constexpr QSize WindowSize(586, 363);
// Where the frame's top-left corner goes for the window to be centred on each monitor
// (1280x800, the left one at x 0, the right one at x 1280). The offscreen platform's
// frame is 2 px each side, 590x367 in all: (1280 - 590) / 2 = 345 across, and
// (800 - 367) / 2 = 216.5 down, the half pixel dropped.
constexpr QPoint CentredOnLeft(345, 216);
constexpr QPoint CentredOnRight(1625, 216); // 1280 + 345

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->setFixedSize(WindowSize);
        place = std::make_unique<WindowPlace>(*window);
    }
    void cleanup()
    {
        place.reset();
        window.reset();
    }

    void twoScreens() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void centredOnTheMonitorWithThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("centred");
        QTest::newRow("left") << QPoint(640, 400) << CentredOnLeft;
        QTest::newRow("right") << QPoint(1920, 400) << CentredOnRight;
        QTest::newRow("right, at its left edge") << QPoint(1280, 0) << CentredOnRight;
        QTest::newRow("left, at its bottom right corner") << QPoint(1279, 799) << CentredOnLeft;
    }
    void centredOnTheMonitorWithThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, centred);
        QCursor::setPos(pointer);
        comeUp();
        QTRY_COMPARE(window->frameGeometry().topLeft(), centred);
    }

    // Nobody moved it: each time it comes up it is centred again, on the monitor that
    // holds the pointer then.
    void followsThePointerUntilMoved()
    {
        QCursor::setPos(1920, 400);
        comeUp();
        goAway();
        QCursor::setPos(100, 100);
        comeUp();
        QTRY_COMPARE(window->frameGeometry().topLeft(), CentredOnLeft);
    }

    // A window manager that puts the window elsewhere as it frames it (mutter: higher
    // by its title bar each time) does not make it drift, nor does it count as a move.
    void putBackWhereTheWindowManagerMovedIt()
    {
        QCursor::setPos(640, 400);
        for (int i = 0; i < 3; ++i) {
            place->beforeShow();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->move(window->pos() - QPoint(0, 37));
            place->onceShown();
            QTRY_COMPARE(window->geometry(), window->windowHandle()->geometry());
            QTRY_COMPARE(window->frameGeometry().topLeft(), CentredOnLeft);
            goAway();
        }
    }

    // Moved by the user, it comes back exactly there, wherever the pointer is.
    void keepsWhereTheUserPutIt()
    {
        QCursor::setPos(640, 400);
        comeUp();
        const QPoint put(1500, 37);
        window->move(put);
        goAway();
        for (const QPoint pointer : {QPoint(640, 400), QPoint(1920, 400)}) {
            QCursor::setPos(pointer);
            comeUp();
            QTRY_COMPARE(window->frameGeometry().topLeft(), put);
            goAway();
        }
    }

    // A place is kept only while the monitors show all of the window there: one partly
    // where no monitor is (its monitor unplugged or made smaller since) is forgotten,
    // and the window is centred on the monitor with the pointer. Across two monitors
    // it is all shown, and kept.
    void forgetsAPlaceNoMonitorShowsWhole_data()
    {
        QTest::addColumn<QPoint>("put");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on the right monitor") << QPoint(1500, 37) << true;
        QTest::newRow("across both monitors") << QPoint(1000, 100) << true;
        QTest::newRow("past the right edge") << QPoint(2400, 100) << false;
        QTest::newRow("below the bottom") << QPoint(100, 600) << false;
        QTest::newRow("above the top") << QPoint(100, -10) << false;
    }
    void forgetsAPlaceNoMonitorShowsWhole()
    {
        QFETCH(QPoint, put);
        QFETCH(bool, kept);
        QCursor::setPos(1920, 400);
        comeUp();
        window->move(put);
        goAway();
        QCursor::setPos(640, 400);
        comeUp();
        QTRY_COMPARE(window->frameGeometry().topLeft(), kept ? put : CentredOnLeft);
        // Forgotten, it follows the pointer again.
        goAway();
        QCursor::setPos(1920, 400);
        comeUp();
        QTRY_COMPARE(window->frameGeometry().topLeft(), kept ? put : CentredOnRight);
    }

    // Brought to another monitor at the operator's request (a click on that monitor's
    // mark), it is centred there and stays there, wherever the pointer is later.
    void movedToAMonitorByTheOperator_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QPoint>("centred");
        QTest::addColumn<bool>("whileUp");
        QTest::newRow("right, while up") << 1 << CentredOnRight << true;
        QTest::newRow("left, while up") << 0 << CentredOnLeft << true;
        QTest::newRow("right, while hidden") << 1 << CentredOnRight << false;
    }
    void movedToAMonitorByTheOperator()
    {
        QFETCH(int, screen);
        QFETCH(QPoint, centred);
        QFETCH(bool, whileUp);
        const QPoint elsewhere = screen == 0 ? QPoint(1920, 400) : QPoint(640, 400);
        QCursor::setPos(elsewhere);
        comeUp();
        if (!whileUp)
            goAway();
        place->moveToScreen(QGuiApplication::screens().at(screen));
        if (whileUp) {
            QTRY_COMPARE(window->frameGeometry().topLeft(), centred);
            goAway();
        }
        comeUp();
        QTRY_COMPARE(window->frameGeometry().topLeft(), centred);
    }

private:
    void comeUp()
    {
        place->beforeShow();
        window->show();
        // As the window's first paint does.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        place->onceShown();
        // The place reaches the widget as the window system's answer.
        QTRY_COMPARE(window->geometry(), window->windowHandle()->geometry());
    }
    void goAway()
    {
        place->beforeHide();
        window->hide();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<WindowPlace> place;
};

int main(int argc, char** argv)
{
    // Two monitors side by side, 1280x800 each.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TWO_SCREENS_CONFIG);
    QApplication app(argc, argv);
    TestWindowPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplace.moc"
