// The alarm window's states and operator actions, driven through its handlers and
// through alarms sent to its listener on loopback.
#include "AlarmLabel.h"
#include "AlarmsToWindow.h"
#include "ButtonGuard.h"
#include "EventCounter.h"
#include "FileDescriptor.h"
#include "LoopbackSocket.h"
#include "Main.h"
#include "ReceivedLine.h"
#include "SirenPlayer.h"
#include "TrayIcon.h"
#include "UdpServer.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);

TAlarmPacket packet(std::u32string local, std::u32string mensagem)
{
    return TAlarmPacket{std::move(local), std::move(mensagem)};
}

// An alarm written as "Local/Mensagem".
TAlarmPacket packet(const QString& text)
{
    const auto toU32 = [](const QString& s) {
        const QList<uint> codes = s.toUcs4();
        return std::u32string(codes.begin(), codes.end());
    };
    return TAlarmPacket{toU32(text.section('/', 0, 0)), toU32(text.section('/', 1))};
}

// What the four component properties of the alarm state read.
struct Observed {
    bool window;
    bool tray;
    bool sound;
    bool blinking;
};

QString describe(const Observed& o)
{
    return QString("window %1, tray %2, sound %3, blink timer %4")
        .arg(o.window ? "shown" : "hidden", o.tray ? "shown" : "hidden",
             o.sound ? "looping" : "stopped", o.blinking ? "enabled" : "disabled");
}

class Form {
public:
    Form() : form(std::make_unique<UdpServer>(loopbackAddress(), 0, 0))
    {
        // The buttons' first second goes by only when a test says so.
        part<ButtonGuard>("buttonGuard")->setClock([this] { return now; });
        // And the day goes by only when a test says so.
        part<ReceivedLine>("lbRecebido")->setClock([this] { return today; });
    }

    template <typename T>
    T* part(const char* name) const
    {
        T* found = form.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no component named %s", name);
        return found;
    }

    Observed observe() const
    {
        return {form.isVisible(), part<TrayIcon>("tray")->isVisible(),
                part<SirenPlayer>("player")->isPlaying(), part<QTimer>("timerCor")->isActive()};
    }

    QColor background() const { return form.palette().color(QPalette::Window); }

    // Lets the window that came up reach the (offscreen) screen: its first paint there
    // starts the buttons' second again. False if no paint came.
    bool painted()
    {
        EventCounter paints(QEvent::Paint);
        form.installEventFilter(&paints);
        form.update();
        return QTest::qWaitFor([&] { return paints.count > 0; }, 5000);
    }

    // Moves the window's clock on.
    void wait(std::chrono::milliseconds span) { now += span; }

    // Lets the buttons' first second go by, from the window's first paint.
    bool pastTheSecond()
    {
        if (!painted())
            return false;
        wait(ButtonGuard::Span);
        return true;
    }

    // Gives the window the keyboard focus, which goes to its focused button.
    bool activate()
    {
        QApplication::setActiveWindow(&form);
        return QTest::qWaitForWindowActive(&form);
    }

    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::chrono::system_clock::time_point today = std::chrono::system_clock::now();
    TMainForm form;
};

// A moment of the workstation's local time, written "yyyy-MM-dd HH:mm:ss".
std::chrono::system_clock::time_point at(const QString& local)
{
    const QDateTime moment = QDateTime::fromString(local, "yyyy-MM-dd HH:mm:ss");
    if (!moment.isValid())
        qFatal("not a moment: %s", qPrintable(local));
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

// Brings a fresh window into one of the alarm states the way the program does.
void enter(Form& f, const QString& state)
{
    f.form.show(); // starting: shown by the event loop, not yet painted
    if (state == "starting")
        return;
    f.form.FormPaint();
    if (state == "idle")
        return;
    Receive(f.form, packet(U"Sala 1", U"Primeiro"));
    if (state == "sounding")
        return;
    if (state == "sounding, 3 pending") {
        Receive(f.form, packet(U"Sala 2", U"Segundo"));
        Receive(f.form, packet(U"Sala 3", U"Terceiro"));
        return;
    }
    f.part<QPushButton>("btSilenciar")->click(); // silenced
}

// The alarm window's line about the alarms waiting behind the one shown: its text, or
// "(none)" when it is not there.
QString pendingLine(const Form& f)
{
    const auto* line = f.part<QLabel>("lbPendentes");
    return line->isVisible() ? line->text() : QString("(none)");
}

// What lbLocal shows, or "(away)" when the window is not up.
QString shownAlarm(const Form& f)
{
    return f.form.isVisible() ? f.part<AlarmLabel>("lbLocal")->text() : QString("(away)");
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void transitions_data();
    void transitions();
    void endingTheProgram_data();
    void endingTheProgram();
    void windowManagersCloseInTheFirstSecond_data();
    void windowManagersCloseInTheFirstSecond();
    void pendingAlarms_data();
    void pendingAlarms();
    void pendingLineLooks();
    void silenciarWithAlarmsPendingOnlyStopsTheSiren();
    void aStormFromTheNetworkIsTakenUpInBatches();

    void receivedText_data();
    void receivedText();
    void theReceivedLineFollowsTheAlarmShown();
    void aLineLeftUpPastMidnightGetsItsDate();
    void receivedLineLooks();
    void silenciarHasTheFocusEachTimeTheWindowComesUp();

    void alarmShowsTheNewestTexts();
    void oneMonitorNothingButTheWindow();
    void aRepeatOfTheAlarmShownRedrawsNoText();
    void alarmBeforeTheFirstPaintStaysShown();
    void blinkTimerTogglesOnlyRedAndYellow();
    void fecharKeepsTheColourAndTheNextAlarmBlinksOnFromIt();
    void alarmWhileBlinkingKeepsThePace();
    void alarmsFromTheNetworkReachTheWindowInOrder();
    void enterPressesTheFocusedButtonAndEscapeDoesNothing();
    void buttonsAreNeitherDefaultNorFirstOutOfOrder();

    void buttonsIgnoreInputInTheFirstSecond_data();
    void buttonsIgnoreInputInTheFirstSecond();
    void theSecondStartsAgainOnlyForAnAlarmBroughtUp_data();
    void theSecondStartsAgainOnlyForAnAlarmBroughtUp();
    void doubleClickOnFecharClosesOneAlarm();
    void autoRepeatedKeysNeverPressAButton_data();
    void autoRepeatedKeysNeverPressAButton();
};

void TestMainForm::transitions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("blinking");

    QTest::newRow("starting, first paint -> idle") << "starting"
                                                   << "paint" << false << true << false << false;
    for (const char* from : {"starting", "idle", "sounding", "silenced"})
        QTest::addRow("%s, alarm -> sounding", from)
            << from << "alarm" << true << false << true << true;
    for (const char* from : {"sounding", "silenced"}) {
        QTest::addRow("%s, Silenciar -> silenced", from)
            << from << "Silenciar" << true << false << false << true;
        QTest::addRow("%s, Fechar -> idle", from)
            << from << "Fechar" << false << true << false << false;
    }
    QTest::newRow("idle, later paint changes nothing")
        << "idle"
        << "paint" << false << true << false << false;
    QTest::newRow("sounding, later paint changes nothing")
        << "sounding"
        << "paint" << true << false << true << true;
}

void TestMainForm::transitions()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(bool, window);
    QFETCH(bool, tray);
    QFETCH(bool, sound);
    QFETCH(bool, blinking);

    Form f;
    enter(f, from);
    if (event == "paint")
        f.form.FormPaint();
    else if (event == "alarm")
        Receive(f.form, packet(U"Sala 2", U"Segundo"));
    else if (event == "Silenciar")
        f.part<QPushButton>("btSilenciar")->click();
    else if (event == "Fechar")
        f.part<QPushButton>("btFechar")->click();

    const Observed expected{window, tray, sound, blinking};
    QCOMPARE(describe(f.observe()), describe(expected));
}

void TestMainForm::endingTheProgram_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    for (const char* from : {"starting", "idle"})
        QTest::addRow("%s, Sair", from) << from << "Sair";
    for (const char* from : {"starting", "idle", "sounding", "silenced"})
        QTest::addRow("%s, signal", from) << from << "signal";
    // Whatever is pending; the tray icon, and with it "Sair", is hidden then, but a
    // desktop may still deliver the menu's action.
    QTest::newRow("sounding, 3 pending, Sair") << "sounding, 3 pending"
                                               << "Sair";
    QTest::newRow("sounding, 3 pending, signal") << "sounding, 3 pending"
                                                 << "signal";
}

void TestMainForm::endingTheProgram()
{
    QFETCH(QString, from);
    QFETCH(QString, event);

    Form f;
    enter(f, from);
    QTimer::singleShot(0, &f.form, [&] {
        if (event == "Sair")
            f.part<QAction>("miSair")->trigger();
        else
            f.form.closeProgram();
    });
    // Should the event loop not end, this ends it with a code the test rejects.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!f.form.isVisible());
    if (event == "Sair")
        QVERIFY(!f.part<TrayIcon>("tray")->isVisible());
}

namespace {

// Records whether the close events a widget gets are spontaneous.
class CloseWatch : public QObject {
public:
    QList<bool> spontaneous;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            spontaneous.append(event->spontaneous());
        return false;
    }
};

// The window manager's close request (WM_DELETE_WINDOW) as Qt hands it to the window: a
// spontaneous close event, unlike the program's own close().
void windowManagersClose(QWidget& window)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    // As QTest delivers its spontaneous events: sendEvent() would make it not so.
    qApp->notify(&window, &close);
}

} // namespace

void TestMainForm::windowManagersCloseInTheFirstSecond_data()
{
    QTest::addColumn<QString>("before"); // what brought the alarm up
    QTest::addColumn<QString>("close");  // who closes: the window manager, "Sair", a signal
    QTest::addColumn<int>("afterMs");    // after the window's first paint
    QTest::addColumn<bool>("ends");

    for (const char* before : {"an alarm", "Fechar brings up the next"}) {
        QTest::addRow("%s, window manager at once: ignored", before)
            << before << "window manager" << 0 << false;
        QTest::addRow("%s, window manager after 999 ms: ignored", before)
            << before << "window manager" << 999 << false;
        QTest::addRow("%s, window manager after 1 s: ends", before)
            << before << "window manager" << 1000 << true;
        QTest::addRow("%s, Sair at once: ends", before) << before << "Sair" << 0 << true;
        QTest::addRow("%s, signal at once: ends", before) << before << "signal" << 0 << true;
    }
    // Alarms coming while it is up do not start the second again.
    QTest::newRow("an alarm while up, window manager at once: ends")
        << "an alarm while up"
        << "window manager" << 0 << true;
}

void TestMainForm::windowManagersCloseInTheFirstSecond()
{
    QFETCH(QString, before);
    QFETCH(QString, close);
    QFETCH(int, afterMs);
    QFETCH(bool, ends);

    Form f;
    enter(f, "idle");
    Receive(f.form, packet("Sala 1/Primeiro"));
    if (before == "Fechar brings up the next") {
        Receive(f.form, packet("Sala 2/Segundo"));
        QVERIFY(f.pastTheSecond());
        f.part<QPushButton>("btFechar")->click();
        QCOMPARE(shownAlarm(f), QString("Sala 1"));
    } else if (before == "an alarm while up") {
        QVERIFY(f.pastTheSecond());
        Receive(f.form, packet("Sala 2/Segundo"));
    }
    QVERIFY(f.painted());
    f.wait(std::chrono::milliseconds(afterMs));

    CloseWatch watch;
    f.form.installEventFilter(&watch);
    QTimer::singleShot(0, &f.form, [&] {
        if (close == "Sair")
            f.part<QAction>("miSair")->trigger();
        else if (close == "signal")
            f.form.closeProgram();
        else
            windowManagersClose(f.form);
    });
    // An event loop that goes on is ended after a while with a code of its own.
    QTimer::singleShot(ends ? 10000 : 500, [] { QCoreApplication::exit(42); });
    QCOMPARE(QCoreApplication::exec(), ends ? 0 : 42);
    QCOMPARE(f.form.isVisible(), !ends);
    QVERIFY(!watch.spontaneous.isEmpty());
    QCOMPARE(watch.spontaneous.first(), close == "window manager");
}

void TestMainForm::pendingAlarms_data()
{
    QTest::addColumn<QStringList>("alarms"); // "Local/Mensagem", oldest first
    QTest::addColumn<bool>("batched");       // handed over at once, as a storm is
    QTest::addColumn<int>("fechar");         // clicks on "Fechar" after them
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<QString>("local"); // what lbLocal shows at the end
    QTest::addColumn<QString>("line");  // the pending line, "(none)" when not there

    const QStringList two{"Sala 12/Socorro", QString::fromUtf8("Recepção/Assalto")};
    const QStringList repeated(50, "Sala 7/Queda");
    QStringList hundred, hundredFifty;
    for (int i = 1; i <= 150; ++i)
        (i <= 100 ? hundred : hundredFifty) << QString("Sala %1/Alarme %1").arg(i);
    hundredFifty = hundred + hundredFifty;
    const QString fiftyRefused(" - 50 novos recusados (lista cheia)");

    for (bool batched : {false, true}) {
        const char* how = batched ? "in one batch" : "one by one";
        QTest::addRow("two distinct %s: the newest, 1 more", how)
            << two << batched << 0 << true << false << true << true << QString::fromUtf8("Recepção")
            << "Mais 1 alarme";
        QTest::addRow("two distinct %s, Fechar: the older, blinking, siren stopped", how)
            << two << batched << 1 << true << false << false << true << "Sala 12"
            << "(none)";
        QTest::addRow("two distinct %s, Fechar twice: idle", how)
            << two << batched << 2 << false << true << false << false << "Sala 12"
            << "(none)";
        QTest::addRow("one repeated 50 times %s: pends once", how)
            << repeated << batched << 0 << true << false << true << true << "Sala 7"
            << "(none)";
        QTest::addRow("one repeated 50 times %s, Fechar: idle", how)
            << repeated << batched << 1 << false << true << false << false << "Sala 7"
            << "(none)";
        QTest::addRow("100 distinct %s: 99 more", how)
            << hundred << batched << 0 << true << false << true << true << "Sala 100"
            << "Mais 99 alarmes";
        // Nothing kept is dropped for a newcomer: the first 100 stay, the rest are refused,
        // and the window says so until the next alarm finds room.
        QTest::addRow("150 distinct %s: the first 100 kept", how)
            << hundredFifty << batched << 0 << true << false << true << true << "Sala 100"
            << "Mais 99 alarmes" + fiftyRefused;
        QTest::addRow("150 distinct %s, Fechar 98 times: the two oldest left", how)
            << hundredFifty << batched << 98 << true << false << false << true << "Sala 2"
            << "Mais 1 alarme" + fiftyRefused;
        QTest::addRow("150 distinct %s, Fechar 99 times: the first one left", how)
            << hundredFifty << batched << 99 << true << false << false << true << "Sala 1"
            << fiftyRefused.mid(3);
        QTest::addRow("150 distinct %s, Fechar 100 times: idle", how)
            << hundredFifty << batched << 100 << false << true << false << false << "Sala 1"
            << "(none)";
    }
    // A repeat of an older alarm makes it the newest: it is shown, and closed first.
    QTest::newRow("A, B, A again: A shown, 1 more")
        << QStringList{"A/1", "B/2", "A/1"} << false << 0 << true << false << true << true << "A"
        << "Mais 1 alarme";
    QTest::newRow("A, B, A again, Fechar: B")
        << QStringList{"A/1", "B/2", "A/1"} << false << 1 << true << false << false << true << "B"
        << "(none)";
    // Alarms are distinct by place and message together.
    QTest::newRow("same place, two messages: 2 pending")
        << QStringList{"Sala 1/Fogo", "Sala 1/Queda"} << false << 0 << true << false << true << true
        << "Sala 1"
        << "Mais 1 alarme";
}

void TestMainForm::pendingAlarms()
{
    QFETCH(QStringList, alarms);
    QFETCH(bool, batched);
    QFETCH(int, fechar);
    QFETCH(bool, window);
    QFETCH(bool, tray);
    QFETCH(bool, sound);
    QFETCH(bool, blinking);
    QFETCH(QString, local);
    QFETCH(QString, line);

    Form f;
    enter(f, "idle");
    if (batched) {
        std::vector<TAlarmPacket> batch;
        for (const QString& a : alarms)
            batch.push_back(packet(a));
        ReceiveInOneBatch(f.form, std::move(batch));
    } else {
        for (const QString& a : alarms)
            Receive(f.form, packet(a));
    }
    for (int i = 0; i < fechar; ++i)
        f.part<QPushButton>("btFechar")->click();

    const Observed expected{window, tray, sound, blinking};
    QCOMPARE(describe(f.observe()), describe(expected));
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), local);
    QCOMPARE(pendingLine(f), line);

    // The next alarm after the last "Fechar" starts afresh: one pending, no line.
    if (!window) {
        Receive(f.form, packet("Depois/De novo"));
        QCOMPARE(describe(f.observe()), describe({true, false, true, true}));
        QCOMPARE(pendingLine(f), QString("(none)"));
    }
}

void TestMainForm::pendingLineLooks()
{
    Form f;
    enter(f, "sounding");
    auto* line = f.part<QLabel>("lbPendentes");
    QVERIFY2(!line->isVisible(), "with one alarm the window looks as it always did");

    Receive(f.form, packet("Sala 2/Segundo"));
    QVERIFY(line->isVisible());
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(line->font().family(), f.form.font().family());
    QVERIFY(line->font().bold());
    const QFont buttons = f.part<QPushButton>("btFechar")->font();
    QVERIFY2(QFontInfo(line->font()).pixelSize() > QFontInfo(buttons).pixelSize(),
             qPrintable(QString("line %1 px, buttons %2 px")
                            .arg(QFontInfo(line->font()).pixelSize())
                            .arg(QFontInfo(buttons).pixelSize())));
    // Its text takes the window's text colour on the blinking background.
    QVERIFY(!line->autoFillBackground());
    QCOMPARE(line->palette().color(QPalette::WindowText),
             f.form.palette().color(QPalette::WindowText));

    // Inside the window, over none of the picture, the texts and the buttons, and the
    // longest text fits.
    QVERIFY(f.form.rect().contains(line->geometry()));
    for (const char* name : {"imgAtencao", "lbLocal", "lbMensagem", "btSilenciar", "btFechar"}) {
        const QRect other = f.part<QWidget>(name)->geometry();
        QVERIFY2(!line->geometry().intersects(other), name);
    }
    const QFontMetrics metrics(line->font());
    QVERIFY(metrics.horizontalAdvance("Mais 99 alarmes") <= line->width());
    QVERIFY(metrics.height() <= line->height());
}

void TestMainForm::silenciarWithAlarmsPendingOnlyStopsTheSiren()
{
    Form f;
    enter(f, "sounding, 3 pending");
    f.part<QPushButton>("btSilenciar")->click();
    QCOMPARE(describe(f.observe()), describe({true, false, false, true}));
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), QString("Sala 3"));
    QCOMPARE(pendingLine(f), QString("Mais 2 alarmes"));
}

void TestMainForm::aStormFromTheNetworkIsTakenUpInBatches()
{
    const FileDescriptor sender = bindLoopbackUdp(loopbackAddress());
    timeval wait{1, 0};
    ::setsockopt(sender.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto listener = std::make_unique<UdpServer>(loopbackAddress(), 0, boundPort(sender));
    UdpServer* udp = listener.get();
    TMainForm form(std::move(listener));
    form.show();
    form.FormPaint();
    // Each queued call that reaches the window is one wake-up of the UI thread.
    EventCounter wakeUps(QEvent::MetaCall);
    form.installEventFilter(&wakeUps);

    // 150 distinct alarms while the UI thread is kept from its event loop, as a busy
    // window would be: the first 100 are kept and acknowledged, the others refused
    // without an answer, so their senders try again. (No more than the socket's buffer
    // holds while a slow listener, under a sanitizer, falls behind.)
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = loopbackAddress();
    to.sin_port = htons(udp->boundPort());
    constexpr int Count = 150;
    for (int i = 1; i <= Count; ++i) {
        const std::string local = "Sala " + std::to_string(i);
        const std::string datagram =
            "PANIC" + local + std::string(32 - local.size(), ' ') + "Alarme";
        ::sendto(sender.get(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    int acknowledged = 0;
    char ack[8];
    while (::recv(sender.get(), ack, sizeof ack, 0) == 3)
        ++acknowledged;
    QCOMPARE(acknowledged, int(PendingAlarms::Capacity));

    auto* local = form.findChild<AlarmLabel*>("lbLocal");
    QTRY_COMPARE_WITH_TIMEOUT(local->text(), QString("Sala 100").leftJustified(32), 5000);
    // One wake-up for the batch; a second one only for an alarm whose hand-over came
    // after the window had taken the first. One per alarm would be 150.
    QVERIFY2(wakeUps.count <= 2, qPrintable(QString("%1 wake-ups").arg(wakeUps.count)));
    QTRY_COMPARE(form.findChild<QLabel*>("lbPendentes")->text(),
                 QString("Mais 99 alarmes - 50 novos recusados (lista cheia)"));

    // The 100 kept are the first, in order: "Fechar" walks back through them.
    auto* fechar = form.findChild<QPushButton*>("btFechar");
    for (int i = 100; i > 0; --i) {
        QCOMPARE(local->text(), QString("Sala %1").arg(i).leftJustified(32));
        QVERIFY(form.isVisible());
        fechar->click();
    }
    QVERIFY(!form.isVisible());
}

void TestMainForm::receivedText_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("line");

    QTest::newRow("this second") << "2026-12-15 14:02:31"
                                 << "2026-12-15 14:02:31"
                                 << QString::fromUtf8("Recebido às 14:02:31");
    QTest::newRow("this morning, read at night")
        << "2026-12-15 00:00:00"
        << "2026-12-15 23:59:59" << QString::fromUtf8("Recebido às 00:00:00");
    QTest::newRow("just before midnight, read just after")
        << "2026-12-14 23:59:59"
        << "2026-12-15 00:00:00" << QString::fromUtf8("Recebido em 14/12/2026 às 23:59:59");
    QTest::newRow("on new year's eve, read on new year's day")
        << "2026-12-31 22:10:05"
        << "2027-01-01 08:00:00" << QString::fromUtf8("Recebido em 31/12/2026 às 22:10:05");
    QTest::newRow("a clock set back after it came")
        << "2026-12-15 10:00:00"
        << "2026-12-14 09:00:00" << QString::fromUtf8("Recebido às 10:00:00");
}

void TestMainForm::receivedText()
{
    QFETCH(QString, received);
    QFETCH(QString, now);
    QFETCH(QString, line);
    QCOMPARE(ReceivedLine::textFor(at(received), at(now)), line);
}

void TestMainForm::theReceivedLineFollowsTheAlarmShown()
{
    Form f;
    enter(f, "idle");
    f.today = at("2026-12-15 00:00:03");
    // The older came before midnight, the newer after; the window got to both after it.
    ReceiveAt(f.form, packet("Sala 1/Primeiro"), at("2026-12-14 23:59:58"));
    ReceiveAt(f.form, packet("Sala 2/Segundo"), at("2026-12-15 00:00:01"));
    auto* line = f.part<ReceivedLine>("lbRecebido");
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QString::fromUtf8("Recebido às 00:00:01"));

    QVERIFY(f.pastTheSecond());
    f.part<QPushButton>("btFechar")->click();
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), QString("Sala 1"));
    QCOMPARE(line->text(), QString::fromUtf8("Recebido em 14/12/2026 às 23:59:58"));

    // A repeat of the alarm shown is shown as received when the repeat was.
    ReceiveAt(f.form, packet("Sala 1/Primeiro"), at("2026-12-15 00:00:02"));
    QCOMPARE(line->text(), QString::fromUtf8("Recebido às 00:00:02"));
}

void TestMainForm::aLineLeftUpPastMidnightGetsItsDate()
{
    Form f;
    enter(f, "idle");
    f.today = at("2026-12-14 23:59:59");
    ReceiveAt(f.form, packet("Sala 1/Primeiro"), at("2026-12-14 23:59:58"));
    auto* line = f.part<ReceivedLine>("lbRecebido");
    QCOMPARE(line->text(), QString::fromUtf8("Recebido às 23:59:58"));

    f.today = at("2026-12-15 00:00:00");
    f.form.timerCorTimer();
    QCOMPARE(line->text(), QString::fromUtf8("Recebido em 14/12/2026 às 23:59:58"));
    // What screen readers read of the window says it too.
    QVERIFY2(f.form.accessibleName().contains(line->text()), qPrintable(f.form.accessibleName()));
}

void TestMainForm::receivedLineLooks()
{
    Form f;
    enter(f, "sounding");
    auto* line = f.part<ReceivedLine>("lbRecebido");
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QVERIFY(line->font().bold());
    QCOMPARE(line->font().pointSize(), f.part<QLabel>("lbPendentes")->font().pointSize());
    // On the blinking background, in the window's text colour: black, readable on red
    // and on yellow.
    QVERIFY(!line->autoFillBackground());
    QCOMPARE(line->palette().color(QPalette::WindowText),
             f.form.palette().color(QPalette::WindowText));
    QCOMPARE(f.form.size(), QSize(586, 363));

    // Inside the window, over none of its other parts; today's time on one line, and
    // the longest line, with its date, fits.
    QVERIFY(f.form.rect().contains(line->geometry()));
    for (const char* name :
         {"imgAtencao", "lbLocal", "lbMensagem", "lbPendentes", "btSilenciar", "btFechar"}) {
        const QRect other = f.part<QWidget>(name)->geometry();
        QVERIFY2(!line->geometry().intersects(other), name);
    }
    const QFontMetrics metrics(line->font());
    const QString today = QString::fromUtf8("Recebido às 00:00:00");
    QVERIFY2(metrics.horizontalAdvance(today) <= line->width(),
             qPrintable(QString("needs %1 px").arg(metrics.horizontalAdvance(today))));
    const QString longest = QString::fromUtf8("Recebido em 28/12/2026 às 00:00:00");
    const QRect needed = metrics.boundingRect(QRect(0, 0, line->width(), 1000),
                                              Qt::TextWordWrap | Qt::AlignLeft, longest);
    QVERIFY2(needed.width() <= line->width() && needed.height() <= line->height(),
             qPrintable(QString("needs %1x%2").arg(needed.width()).arg(needed.height())));
}

void TestMainForm::silenciarHasTheFocusEachTimeTheWindowComesUp()
{
    Form f;
    enter(f, "sounding");
    QVERIFY(f.activate());
    auto* silenciar = f.part<QPushButton>("btSilenciar");
    auto* fechar = f.part<QPushButton>("btFechar");
    QCOMPARE(f.form.focusWidget(), silenciar);

    // The operator moves on to "Fechar"; alarms while the window is up, and "Fechar"
    // bringing up the older one, leave the focus where the operator put it.
    fechar->setFocus();
    Receive(f.form, packet(U"Sala 2", U"Segundo"));
    QCOMPARE(f.form.focusWidget(), fechar);
    QVERIFY(f.pastTheSecond());
    fechar->click();
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), QString("Sala 1"));
    QCOMPARE(f.form.focusWidget(), fechar);

    // The window goes away from "Fechar" and comes up again on "Silenciar".
    fechar->click();
    QVERIFY(!f.form.isVisible());
    Receive(f.form, packet(U"Sala 3", U"Terceiro"));
    QVERIFY(f.form.isVisible());
    QCOMPARE(f.form.focusWidget(), silenciar);
}

void TestMainForm::alarmShowsTheNewestTexts()
{
    Form f;
    enter(f, "idle");
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), QString("Local"));
    QCOMPARE(f.part<AlarmLabel>("lbMensagem")->text(), QString("Mensagem"));

    Receive(f.form, packet(U"Sala 1", U"Primeiro"));
    Receive(f.form, packet(std::u32string(U"Recep\u00E7\u00E3o\0\0", 10), U""));
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(),
             QString::fromUtf8("Recep\u00E7\u00E3o\0\0", 12));
    QCOMPARE(f.part<AlarmLabel>("lbMensagem")->text(), QString());
}

void TestMainForm::oneMonitorNothingButTheWindow()
{
    QCOMPARE(QGuiApplication::screens().size(), 1);
    Form f;
    enter(f, "sounding, 3 pending");
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QWidgetList shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            shown.append(window);
    }
    QCOMPARE(shown, QWidgetList{&f.form});
}

void TestMainForm::aRepeatOfTheAlarmShownRedrawsNoText()
{
    Form f;
    enter(f, "sounding, 3 pending");
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    // No blinking step, which redraws everything, while the paints are counted.
    f.part<QTimer>("timerCor")->setInterval(3600 * 1000);
    QTest::qWait(100);
    EventCounter paints(QEvent::Paint);
    for (const char* name : {"lbLocal", "lbMensagem", "lbPendentes"})
        f.part<QWidget>(name)->installEventFilter(&paints);

    Receive(f.form, packet(U"Sala 3", U"Terceiro"));
    QTest::qWait(200);
    QCOMPARE(paints.count, 0);
    QCOMPARE(pendingLine(f), QString("Mais 2 alarmes"));

    Receive(f.form, packet(U"Sala 4", U"Quarto"));
    QTRY_VERIFY(paints.count > 0);
    QCOMPARE(pendingLine(f), QString("Mais 3 alarmes"));
}

void TestMainForm::alarmBeforeTheFirstPaintStaysShown()
{
    Form f;
    f.form.show();
    Receive(f.form, packet(U"Sala", U"Antes da primeira pintura"));
    f.form.FormPaint();
    QCOMPARE(describe(f.observe()), describe({true, false, true, true}));
}

void TestMainForm::blinkTimerTogglesOnlyRedAndYellow()
{
    Form f;
    enter(f, "sounding");
    QCOMPARE(f.background(), Red);
    f.form.timerCorTimer();
    QCOMPARE(f.background(), Yellow);
    f.form.timerCorTimer();
    QCOMPARE(f.background(), Red);

    QPalette other = f.form.palette();
    other.setColor(QPalette::Window, Qt::blue);
    f.form.setPalette(other);
    f.form.timerCorTimer();
    QCOMPARE(f.background(), QColor(Qt::blue));
}

void TestMainForm::fecharKeepsTheColourAndTheNextAlarmBlinksOnFromIt()
{
    Form f;
    enter(f, "sounding");
    f.form.timerCorTimer();
    f.part<QPushButton>("btFechar")->click();
    QCOMPARE(f.background(), Yellow);

    Receive(f.form, packet(U"Sala", U"De novo"));
    QCOMPARE(f.background(), Yellow);
    QTRY_COMPARE_WITH_TIMEOUT(f.background(), Red, 5000);
}

void TestMainForm::alarmWhileBlinkingKeepsThePace()
{
    Form f;
    enter(f, "sounding");
    auto* timer = f.part<QTimer>("timerCor");
    QCOMPARE(timer->interval(), 1000);
    QTest::qWait(400);
    Receive(f.form, packet(U"Sala", U"De novo"));
    // A restarted timer would have its whole second left.
    QVERIFY2(timer->remainingTime() < 900,
             qPrintable(QString("%1 ms left").arg(timer->remainingTime())));
}

void TestMainForm::alarmsFromTheNetworkReachTheWindowInOrder()
{
    // The sender's acknowledgement port: the listener drops an alarm it cannot acknowledge.
    const FileDescriptor sender = bindLoopbackUdp(loopbackAddress());
    auto listener = std::make_unique<UdpServer>(loopbackAddress(), 0, boundPort(sender));
    UdpServer* udp = listener.get();
    TMainForm form(std::move(listener));
    form.show();
    form.FormPaint();
    QVERIFY(!form.isVisible());

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = loopbackAddress();
    address.sin_port = htons(udp->boundPort());
    for (const char* message : {"um", "dois", "tres"}) {
        const std::string datagram = std::string("PANIC") + std::string(32, '-') + message;
        ::sendto(sender.get(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    auto* mensagem = form.findChild<AlarmLabel*>("lbMensagem");
    QTRY_COMPARE_WITH_TIMEOUT(mensagem->text(), QString("tres"), 5000);
    QVERIFY(form.isVisible());
    QTest::qWait(100);
    QCOMPARE(mensagem->text(), QString("tres")); // the last alarm sent is the one shown
}

void TestMainForm::enterPressesTheFocusedButtonAndEscapeDoesNothing()
{
    Form f;
    enter(f, "sounding");
    QVERIFY(f.activate());
    QVERIFY(f.pastTheSecond());
    QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>("btSilenciar"));

    QTest::keyClick(&f.form, Qt::Key_Escape);
    QCOMPARE(describe(f.observe()), describe({true, false, true, true}));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!f.observe().sound); // "Silenciar" pressed
    QVERIFY(f.form.isVisible());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>("btFechar"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QTRY_VERIFY(!f.form.isVisible()); // "Fechar" pressed
}

void TestMainForm::buttonsAreNeitherDefaultNorFirstOutOfOrder()
{
    Form f;
    auto* silenciar = f.part<QPushButton>("btSilenciar");
    auto* fechar = f.part<QPushButton>("btFechar");
    QCOMPARE(silenciar->text(), QString("Silenciar"));
    QCOMPARE(fechar->text(), QString("Fechar"));
    for (QPushButton* button : {silenciar, fechar})
        QVERIFY(!button->isDefault() && !button->autoDefault());
    QCOMPARE(silenciar->nextInFocusChain(), fechar);
    QCOMPARE(f.form.windowTitle(), QString("Zelvo 1.00"));
    QCOMPARE(f.form.size(), QSize(586, 363));
    QVERIFY(f.form.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(
        !(f.form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f.part<TrayIcon>("tray")->toolTip(), QString("Zelvo"));
}

namespace {

// Return presses a button as Qt animates a click: it acts a tenth of a second later.
// A test that expects nothing to happen gives such a click time to show.
void settle()
{
    QTest::qWait(300);
}

// What the operator does to the alarm window, as real input to its buttons; keys go to
// the focused button.
void operate(Form& f, const QString& input)
{
    auto* fechar = f.part<QPushButton>("btFechar");
    if (input == "click Silenciar") {
        QTest::mouseClick(f.part<QPushButton>("btSilenciar"), Qt::LeftButton);
    } else if (input == "click Fechar") {
        QTest::mouseClick(fechar, Qt::LeftButton);
    } else if (input == "double click Fechar") {
        // As the desktop delivers it: a click, then a second press that Qt also reports as
        // a double click.
        QTest::mouseClick(fechar, Qt::LeftButton);
        QTest::mousePress(fechar, Qt::LeftButton);
        QTest::mouseDClick(fechar, Qt::LeftButton);
        QTest::mouseRelease(fechar, Qt::LeftButton);
    } else if (input == "Space") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    } else if (input == "Return") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
        qFatal("no input %s", qPrintable(input));
    }
}

} // namespace

void TestMainForm::buttonsIgnoreInputInTheFirstSecond_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("afterMs"); // after the window's first paint
    QTest::addColumn<bool>("pressed");
    for (const char* input : {"click Silenciar", "click Fechar", "Space", "Return"}) {
        QTest::addRow("%s at once: ignored", input) << input << 0 << false;
        QTest::addRow("%s after 999 ms: ignored", input) << input << 999 << false;
        QTest::addRow("%s after 1 s: pressed", input) << input << 1000 << true;
    }
}

void TestMainForm::buttonsIgnoreInputInTheFirstSecond()
{
    QFETCH(QString, input);
    QFETCH(int, afterMs);
    QFETCH(bool, pressed);

    Form f;
    enter(f, "sounding");
    QVERIFY(f.activate());
    QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>("btSilenciar"));
    QVERIFY(f.painted());
    f.wait(std::chrono::milliseconds(afterMs));
    operate(f, input);

    const Observed sounding{true, false, true, true};
    const Observed silenced{true, false, false, true};
    const Observed idle{false, true, false, false};
    const Observed expected = !pressed ? sounding : input.endsWith("Fechar") ? idle : silenced;
    QTRY_COMPARE(describe(f.observe()), describe(expected));
    settle();
    QCOMPARE(describe(f.observe()), describe(expected));
}

void TestMainForm::theSecondStartsAgainOnlyForAnAlarmBroughtUp_data()
{
    QTest::addColumn<QString>("before"); // once the first alarm's second has gone by
    QTest::addColumn<int>("afterMs");    // from then to a click on Fechar
    QTest::addColumn<QString>("shown");  // the alarm shown after that click

    QTest::newRow("an alarm while up, Fechar at once: closes it")
        << "an alarm while up" << 0 << "Sala 1";
    QTest::newRow("an alarm every 300 ms while up, Fechar at once: closes the newest")
        << "a storm while up" << 0 << "Sala 10";
    QTest::newRow("Fechar brings up the next alarm, Fechar at once: ignored")
        << "Fechar brings up the next" << 0 << "Sala 1";
    QTest::newRow("Fechar brings up the next alarm, Fechar after 999 ms: ignored")
        << "Fechar brings up the next" << 999 << "Sala 1";
    QTest::newRow("Fechar brings up the next alarm, Fechar after 1 s: closes it")
        << "Fechar brings up the next" << 1000 << "(away)";
    QTest::newRow("the window comes up again, Fechar at once: ignored")
        << "the window comes up again" << 0 << "Sala 2";
    QTest::newRow("the window comes up again, Fechar after 1 s: closes it")
        << "the window comes up again" << 1000 << "(away)";
}

void TestMainForm::theSecondStartsAgainOnlyForAnAlarmBroughtUp()
{
    QFETCH(QString, before);
    QFETCH(int, afterMs);
    QFETCH(QString, shown);

    Form f;
    enter(f, "idle");
    Receive(f.form, packet("Sala 1/Primeiro"));
    QVERIFY(f.pastTheSecond());
    if (before == "an alarm while up") {
        Receive(f.form, packet("Sala 2/Segundo"));
    } else if (before == "a storm while up") {
        for (int i = 2; i <= 11; ++i) {
            f.wait(std::chrono::milliseconds(300));
            Receive(f.form, packet(QString("Sala %1/Tempestade").arg(i)));
        }
    } else if (before == "Fechar brings up the next") {
        Receive(f.form, packet("Sala 2/Segundo"));
        operate(f, "click Fechar");
        QCOMPARE(shownAlarm(f), QString("Sala 1"));
    } else if (before == "the window comes up again") {
        operate(f, "click Fechar");
        QCOMPARE(shownAlarm(f), QString("(away)"));
        Receive(f.form, packet("Sala 2/Segundo"));
    }
    // Whatever the window paints meanwhile does not count as coming up.
    QVERIFY(f.painted());
    f.wait(std::chrono::milliseconds(afterMs));
    operate(f, "click Fechar");
    QCOMPARE(shownAlarm(f), shown);
}

void TestMainForm::doubleClickOnFecharClosesOneAlarm()
{
    Form f;
    enter(f, "idle");
    Receive(f.form, packet("Sala 1/Primeiro"));
    Receive(f.form, packet("Sala 2/Segundo"));
    QVERIFY(f.pastTheSecond());
    operate(f, "double click Fechar");
    QCOMPARE(shownAlarm(f), QString("Sala 1"));
    QCOMPARE(pendingLine(f), QString("(none)"));

    // The same once the second has gone by: the older one goes.
    f.wait(ButtonGuard::Span);
    operate(f, "double click Fechar");
    QCOMPARE(shownAlarm(f), QString("(away)"));
}

namespace {

// A key going down or up at the focused widget; an auto-repeated one when REPEATED.
void sendKey(QEvent::Type type, int key, bool repeated)
{
    const QString text = key == Qt::Key_Space ? QString(" ") : QString("\r");
    QKeyEvent event(type, key, Qt::NoModifier, text, repeated);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
}

} // namespace

void TestMainForm::autoRepeatedKeysNeverPressAButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("pressed");

    for (const auto& [key, name] :
         {std::pair{int(Qt::Key_Space), "Space"}, std::pair{int(Qt::Key_Return), "Return"}}) {
        QTest::addRow("%s, typed: pressed", name) << key << "typed" << true;
        QTest::addRow("%s, repeated by the keyboard: ignored", name) << key << "repeated" << false;
        QTest::addRow("%s, held down as the window came up, let go after its second: ignored", name)
            << key << "held through the second" << false;
    }
}

void TestMainForm::autoRepeatedKeysNeverPressAButton()
{
    QFETCH(int, key);
    QFETCH(QString, how);
    QFETCH(bool, pressed);

    Form f;
    enter(f, "sounding");
    QVERIFY(f.activate());
    QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>("btSilenciar"));
    if (how == "typed") {
        QVERIFY(f.pastTheSecond());
        sendKey(QEvent::KeyPress, key, false);
        sendKey(QEvent::KeyRelease, key, false);
    } else if (how == "repeated") {
        QVERIFY(f.pastTheSecond());
        for (int i = 0; i < 5; ++i) {
            sendKey(QEvent::KeyRelease, key, true);
            sendKey(QEvent::KeyPress, key, true);
        }
    } else if (how == "held through the second") {
        QVERIFY(f.painted());
        sendKey(QEvent::KeyPress, key, false);
        for (int i = 0; i < 20; ++i) {
            f.wait(std::chrono::milliseconds(100));
            sendKey(QEvent::KeyRelease, key, true);
            sendKey(QEvent::KeyPress, key, true);
        }
        sendKey(QEvent::KeyRelease, key, false);
    }

    const Observed expected{true, false, !pressed, true};
    QTRY_COMPARE(describe(f.observe()), describe(expected));
    settle();
    QCOMPARE(describe(f.observe()), describe(expected));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
