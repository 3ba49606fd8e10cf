// The alarm window's states and operator actions, driven through its handlers and
// through alarms sent to its listener on loopback.
#include "AlarmLabel.h"
#include "FileDescriptor.h"
#include "Main.h"
#include "SirenPlayer.h"
#include "TrayIcon.h"
#include "UdpServer.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);

in_addr loopback()
{
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

TAlarmPacket packet(std::u32string local, std::u32string mensagem)
{
    return TAlarmPacket{std::move(local), std::move(mensagem)};
}

// What the four component properties of the alarm state read.
struct Observed {
    bool window;
    bool tray;
    bool sound;
    bool blinking;
};

// The states are compared as text so that a failing QCOMPARE prints all four properties, not just
// that two structs differ.
QString describe(const Observed& o)
{
    return QString("window %1, tray %2, sound %3, blink timer %4")
        .arg(o.window ? "shown" : "hidden", o.tray ? "shown" : "hidden",
             o.sound ? "looping" : "stopped", o.blinking ? "enabled" : "disabled");
}

class Form {
public:
    // Both ports are 0: the listener takes a free one, and the acknowledgement port goes unused,
    // because tests built on Form call AlarmEvent() themselves and send no datagrams.
    Form()
        : form(std::make_unique<UdpServer>(loopback(), 0, 0))
    {
    }

    // Looks the component up by type and object name at any depth, so renaming one in the window
    // breaks these tests. qFatal() aborts the whole program, which is why callers use the result
    // without a null check.
    template <typename T> T* part(const char* name) const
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

    // Reads the colour from the palette, not from painted pixels, so a change shows without a
    // repaint.
    QColor background() const { return form.palette().color(QPalette::Window); }

    TMainForm form;
};

// Brings a fresh window into one of the alarm states the way the program does.
void enter(Form& f, const QString& state)
{
    f.form.show(); // starting: shown by the event loop, not yet painted
    if (state == "starting")
        return;
    // Called by hand because no event loop has run yet to deliver a real paint. The states build
    // on one another, each adding one step to the one before.
    f.form.FormPaint();
    if (state == "idle")
        return;
    f.form.AlarmEvent(packet(U"Sala 1", U"Primeiro"));
    if (state == "sounding")
        return;
    // Also reached by a state name not tested for above, so a misspelt one would pass for
    // "silenced".
    f.part<QPushButton>("btSilenciar")->click(); // silenced
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void transitions_data();
    void transitions();
    void endingTheProgram_data();
    void endingTheProgram();

    void alarmShowsTheNewestTexts();
    void alarmBeforeTheFirstPaintStaysShown();
    void blinkTimerTogglesOnlyRedAndYellow();
    void fecharKeepsTheColourAndTheNextAlarmBlinksOnFromIt();
    void alarmWhileBlinkingKeepsThePace();
    void alarmsFromTheNetworkReachTheWindowInOrder();
    void enterPressesTheFocusedButtonAndEscapeDoesNothing();
    void buttonsAreNeitherDefaultNorFirstOutOfOrder();
};

// The last four columns are the expected Observed. In these rows the tray is the opposite of the
// window and blinking goes along with it; only sound tells "sounding" from "silenced".
void TestMainForm::transitions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("blinking");

    QTest::newRow("starting, first paint -> idle") << "starting" << "paint" << false << true << false << false;
    for (const char* from : {"starting", "idle", "sounding", "silenced"})
        QTest::addRow("%s, alarm -> sounding", from) << from << "alarm" << true << false << true << true;
    for (const char* from : {"sounding", "silenced"}) {
        QTest::addRow("%s, Silenciar -> silenced", from) << from << "Silenciar" << true << false << false << true;
        QTest::addRow("%s, Fechar -> idle", from) << from << "Fechar" << false << true << false << false;
    }
    QTest::newRow("idle, later paint changes nothing") << "idle" << "paint" << false << true << false << false;
    QTest::newRow("sounding, later paint changes nothing") << "sounding" << "paint" << true << false << true << true;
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
        f.form.AlarmEvent(packet(U"Sala 2", U"Segundo"));
    else if (event == "Silenciar")
        f.part<QPushButton>("btSilenciar")->click();
    else if (event == "Fechar")
        f.part<QPushButton>("btFechar")->click();

    // Filled by position, so this order must follow the fields of Observed; four bools swapped
    // would still compile.
    const Observed expected{window, tray, sound, blinking};
    QCOMPARE(describe(f.observe()), describe(expected));
}

// "Sair" is tried only in the two states without an alarm, the close request in all four.
void TestMainForm::endingTheProgram_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    for (const char* from : {"starting", "idle"})
        QTest::addRow("%s, Sair", from) << from << "Sair";
    for (const char* from : {"starting", "idle", "sounding", "silenced"})
        QTest::addRow("%s, close request", from) << from << "close";
}

void TestMainForm::endingTheProgram()
{
    QFETCH(QString, from);
    QFETCH(QString, event);

    Form f;
    enter(f, from);
    // Queued, not called here: quitting has no effect before exec() runs, so the action has to
    // wait for the loop. The captured locals outlive it, as exec() returns before they go.
    QTimer::singleShot(0, &f.form, [&] {
        if (event == "Sair")
            f.part<QAction>("miSair")->trigger();
        else
            f.form.close();
    });
    // Should the event loop not end, this ends it with a code the test rejects.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    // 0 means an ordinary quit; the fallback above would give 99.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!f.form.isVisible());
    if (event == "Sair")
        QVERIFY(!f.part<TrayIcon>("tray")->isVisible());
}

void TestMainForm::alarmShowsTheNewestTexts()
{
    Form f;
    enter(f, "idle");
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), QString("Local"));
    QCOMPARE(f.part<AlarmLabel>("lbMensagem")->text(), QString("Mensagem"));

    f.form.AlarmEvent(packet(U"Sala 1", U"Primeiro"));
    // The length is explicit because a bare literal would stop at the first null: 8 characters and
    // 2 nulls make 10.
    f.form.AlarmEvent(packet(std::u32string(U"Recep\u00E7\u00E3o\0\0", 10), U""));
    // The same text in UTF-8 takes 12 bytes, since the two accented letters need two each. The
    // trailing nulls are expected to reach the label's text.
    QCOMPARE(f.part<AlarmLabel>("lbLocal")->text(), QString::fromUtf8("Recep\u00E7\u00E3o\0\0", 12));
    // An empty message has to replace "Primeiro", not leave it standing.
    QCOMPARE(f.part<AlarmLabel>("lbMensagem")->text(), QString());
}

void TestMainForm::alarmBeforeTheFirstPaintStaysShown()
{
    Form f;
    f.form.show();
    f.form.AlarmEvent(packet(U"Sala", U"Antes da primeira pintura"));
    // A first paint normally puts the window away in the tray; after an alarm it must not.
    f.form.FormPaint();
    QCOMPARE(describe(f.observe()), describe({true, false, true, true}));
}

void TestMainForm::blinkTimerTogglesOnlyRedAndYellow()
{
    Form f;
    enter(f, "sounding");
    QCOMPARE(f.background(), Red);
    // The handler is called directly, and no events are processed in between, so the real timer
    // cannot add a tick of its own.
    f.form.timerCorTimer();
    QCOMPARE(f.background(), Yellow);
    f.form.timerCorTimer();
    QCOMPARE(f.background(), Red);

    QPalette other = f.form.palette();
    // Blue is neither of the two blink colours, so a tick has to leave it alone.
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

    f.form.AlarmEvent(packet(U"Sala", U"De novo"));
    // The new alarm starts from the yellow left behind instead of resetting to red.
    QCOMPARE(f.background(), Yellow);
    // Here the wait processes events, so it is the running timer that turns yellow into red.
    QTRY_COMPARE_WITH_TIMEOUT(f.background(), Red, 5000);
}

void TestMainForm::alarmWhileBlinkingKeepsThePace()
{
    Form f;
    enter(f, "sounding");
    auto* timer = f.part<QTimer>("timerCor");
    QCOMPARE(timer->interval(), 1000);
    // Uses up part of the second: about 600 ms remain afterwards, against 1000 for a restarted
    // timer, and the limit of 900 tells the two apart.
    QTest::qWait(400);
    f.form.AlarmEvent(packet(U"Sala", U"De novo"));
    // A restarted timer would have its whole second left.
    QVERIFY2(timer->remainingTime() < 900, qPrintable(QString("%1 ms left").arg(timer->remainingTime())));
}

void TestMainForm::alarmsFromTheNetworkReachTheWindowInOrder()
{
    // The sender's acknowledgement port: the listener drops an alarm it cannot acknowledge.
    FileDescriptor sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so bind() picks a free one and getsockname() writes it back into this
    // struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = loopback();
    QCOMPARE(::bind(sender.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(sender.get(), reinterpret_cast<sockaddr*>(&address), &length);

    auto listener = std::make_unique<UdpServer>(loopback(), 0, ntohs(address.sin_port));
    // Kept because the unique_ptr is moved into the form on the next line; the test still needs
    // the listener to ask for its port.
    UdpServer* udp = listener.get();
    TMainForm form(std::move(listener));
    form.show();
    form.FormPaint();
    QVERIFY(!form.isVisible());

    // The struct now becomes the destination: the address is loopback as before and only the port
    // changes.
    address.sin_port = htons(udp->boundPort());
    for (const char* message : {"um", "dois", "tres"}) {
        // 5 bytes of header and 32 of place, so the message starts at byte 37.
        const std::string datagram = std::string("PANIC") + std::string(32, '-') + message;
        ::sendto(sender.get(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    auto* mensagem = form.findChild<AlarmLabel*>("lbMensagem");
    QTRY_COMPARE_WITH_TIMEOUT(mensagem->text(), QString("tres"), 5000);
    QVERIFY(form.isVisible());
    // Goes on processing events for a while, so that an older alarm arriving late would replace
    // "tres" and fail the next check.
    QTest::qWait(100);
    QCOMPARE(mensagem->text(), QString("tres")); // the last alarm sent is the one shown
}

void TestMainForm::enterPressesTheFocusedButtonAndEscapeDoesNothing()
{
    Form f;
    enter(f, "sounding");
    QApplication::setActiveWindow(&f.form);
    // Keyboard focus is settled only once the window system has made the window active, so the
    // focus checks must wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>("btSilenciar"));

    QTest::keyClick(&f.form, Qt::Key_Escape);
    QCOMPARE(describe(f.observe()), describe({true, false, true, true}));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Polled, as the click need not have taken effect when keyClick() returns.
    QTRY_VERIFY(!f.observe().sound); // "Silenciar" pressed
    QVERIFY(f.form.isVisible());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>("btFechar"));
    // Key_Enter is the one on the keypad and Key_Return the main one; each is tried on one button.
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
    // Both flags count: in a dialog an auto-default button becomes the default one when it takes
    // the focus.
    for (QPushButton* button : {silenciar, fechar})
        QVERIFY(!button->isDefault() && !button->autoDefault());
    // Tab has to lead from "Silenciar" straight to "Fechar", with no other widget between them.
    QCOMPARE(silenciar->nextInFocusChain(), fechar);
    QCOMPARE(f.form.windowTitle(), QString("Zelvo 1.00"));
    QCOMPARE(f.form.size(), QSize(586, 363));
    QVERIFY(f.form.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(f.form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f.part<TrayIcon>("tray")->toolTip(), QString("Zelvo"));
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
