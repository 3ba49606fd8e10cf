// The alarm window's bands on the monitors that do not hold it, on two monitors side by
// side (Qt's offscreen platform with two screens, ../desktop/two_screens.json): a band at
// the top of the other monitor while the window is up, with the window's texts and
// colours, gone with the window, moving as the window moves; a click on it brings the
// window there. Real window managers, monitors coming and going and the focus are the
// end-to-end tests' (tests/e2e/e2e_monitor_bands.sh).
#include "AlarmLabel.h"
#include "AlarmsToWindow.h"
#include "LoopbackSocket.h"
#include "Main.h"
#include "MonitorBand.h"
#include "MonitorBands.h"
#include "UdpServer.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

const QRect Left(0, 0, 1280, 800);
const QRect Right(1280, 0, 1280, 800);

TAlarmPacket packet(std::u32string local, std::u32string mensagem)
{
    return TAlarmPacket{std::move(local), std::move(mensagem)};
}

} // namespace

class TestMonitorBands : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        form = std::make_unique<TMainForm>(std::make_unique<UdpServer>(loopbackAddress(), 0, 0));
        form->show();
        form->FormPaint(); // the start-up window goes away
    }
    void cleanup() { form.reset(); }

    void twoScreens() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void noBandWithoutAnAlarm()
    {
        QVERIFY(!form->isVisible());
        QVERIFY(bands().empty());
        // Not even for the start-up window, which is up until its first paint.
        TMainForm starting(std::make_unique<UdpServer>(loopbackAddress(), 0, 0));
        starting.show();
        QVERIFY(starting.findChild<MonitorBands*>("bands")->bands().empty());
        // Its first paint takes it away.
        QTRY_VERIFY(!starting.isVisible());
        QVERIFY(starting.findChild<MonitorBands*>("bands")->bands().empty());
    }

    void aBandAtTheTopOfTheOtherMonitor_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("band");
        QTest::newRow("window on the left") << QPoint(640, 400) << QRect(1280, 0, 1280, 80);
        QTest::newRow("window on the right") << QPoint(1920, 400) << QRect(0, 0, 1280, 80);
    }
    void aBandAtTheTopOfTheOtherMonitor()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, band);
        QCursor::setPos(pointer);
        alarm(U"Sala 1");
        QCOMPARE(bands().size(), size_t(1));
        MonitorBand& shown = *bands().front();
        QVERIFY(shown.isVisible());
        QCOMPARE(shown.geometry(), band);
        QVERIFY(shown.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(shown.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(shown.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(shown.windowTitle() != form->windowTitle());
        // The window manager's close does not take it away.
        QVERIFY(!shown.close());
        QVERIFY(shown.isVisible());
    }

    void theWindowsTextsAndColours()
    {
        QCursor::setPos(640, 400);
        alarm(U"Sala 1");
        MonitorBand& band = *bands().front();
        QCOMPARE(place(band), QString("Sala 1"));
        QCOMPARE(more(band), QString("(none)"));
        QCOMPARE(band.findChild<AlarmLabel*>("bandLocal")->font(),
                 form->findChild<AlarmLabel*>("lbLocal")->font());

        alarm(U"Sala 2");
        alarm(U"Sala 3");
        QCOMPARE(bands().size(), size_t(1));
        QCOMPARE(place(band), QString("Sala 3"));
        QCOMPARE(more(band), QString("Mais 2 alarmes"));
        QCOMPARE(band.findChild<QLabel*>("bandPendentes")->font(),
                 form->findChild<QLabel*>("lbPendentes")->font());

        // Each step of the blinking is the band's too.
        for (int step = 0; step < 3; ++step) {
            QCOMPARE(background(band), background(*form));
            form->timerCorTimer();
        }
        QCOMPARE(band.palette().color(QPalette::WindowText),
                 form->palette().color(QPalette::WindowText));

        // "Fechar" brings up the next: its texts.
        pressFechar();
        QCOMPARE(place(band), QString("Sala 2"));
        QCOMPARE(more(band), QString("Mais 1 alarme"));
    }

    void goneWithTheLastFechar()
    {
        QCursor::setPos(640, 400);
        alarm(U"Sala 1");
        alarm(U"Sala 2");
        pressFechar();
        QCOMPARE(bands().size(), size_t(1));
        pressFechar();
        QVERIFY(!form->isVisible());
        QVERIFY(bands().empty());
        // And back with the next alarm.
        alarm(U"Sala 3");
        QCOMPARE(bands().size(), size_t(1));
        QCOMPARE(place(*bands().front()), QString("Sala 3"));
    }

    void aClickBringsTheWindowToTheBandsMonitor()
    {
        QCursor::setPos(640, 400);
        alarm(U"Sala 1");
        auto* fechar = form->findChild<QPushButton*>("btFechar");
        QVERIFY(!bands().empty());
        QTest::mouseClick(bands().front().get(), Qt::LeftButton, {}, QPoint(100, 40));
        QTRY_COMPARE(form->frameGeometry().center().x() / 1280, 1);
        QCOMPARE(form->frameGeometry().topLeft(), centredOn(Right));
        // Nothing was closed or silenced; the band moved to the monitor the window left.
        QVERIFY(form->isVisible());
        QTRY_COMPARE(bands().size(), size_t(1));
        QTRY_COMPARE(bands().front()->geometry(), QRect(0, 0, 1280, 80));
        QVERIFY(fechar->isVisible());

        // A move by the operator: the window comes up there again, wherever the pointer.
        QTest::qWait(1100);
        fechar->click();
        QVERIFY(!form->isVisible());
        QCursor::setPos(640, 400);
        alarm(U"Sala 2");
        QTRY_COMPARE(form->frameGeometry().topLeft(), centredOn(Right));
        QCOMPARE(bands().front()->geometry(), QRect(0, 0, 1280, 80));
    }

private:
    const std::vector<std::unique_ptr<MonitorBand>>& bands() const
    {
        return form->findChild<MonitorBands*>("bands")->bands();
    }
    void alarm(std::u32string local)
    {
        Receive(*form, packet(std::move(local), U"Teste"));
        QVERIFY(form->isVisible());
    }
    void pressFechar()
    {
        // Past the buttons' first second.
        QTest::qWait(1100);
        form->findChild<QPushButton*>("btFechar")->click();
    }
    static QString place(const MonitorBand& band)
    {
        return band.findChild<AlarmLabel*>("bandLocal")->text();
    }
    static QString more(const MonitorBand& band)
    {
        const auto* line = band.findChild<QLabel*>("bandPendentes");
        return line->isVisible() ? line->text() : QString("(none)");
    }
    static QColor background(const QWidget& widget)
    {
        return widget.palette().color(QPalette::Window);
    }
    QPoint centredOn(const QRect& monitor) const
    {
        const QSize outer = form->frameGeometry().size();
        return monitor.topLeft()
               + QPoint((monitor.width() - outer.width()) / 2,
                        (monitor.height() - outer.height()) / 2);
    }

    std::unique_ptr<TMainForm> form;
};

int main(int argc, char** argv)
{
    // Two monitors side by side, 1280x800 each.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TWO_SCREENS_CONFIG);
    QApplication app(argc, argv);
    TestMonitorBands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_monitorbands.moc"
