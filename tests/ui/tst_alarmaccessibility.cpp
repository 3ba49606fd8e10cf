// What the alarm window tells screen readers: its parts as they appear on the
// accessibility bus, and the announcement of alarms that change it while it is up.
#include "AlarmAccessibility.h"
#include "AlarmAnnouncer.h"
#include "AlarmLabel.h"
#include "AlarmsToWindow.h"
#include "EventCounter.h"
#include "LoopbackSocket.h"
#include "Main.h"
#include "ReceivedLine.h"
#include "UdpServer.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Literals are decoded as UTF-8 into QString, and toUcs4 then gives one element per code point, so
// a character outside the basic plane fills one char32_t instead of a surrogate pair.
TAlarmPacket packet(const QString& local, const QString& mensagem)
{
    const auto toU32 = [](const QString& s) {
        const QList<uint> codes = s.toUcs4();
        return std::u32string(codes.begin(), codes.end());
    };
    return TAlarmPacket{toU32(local), toU32(mensagem)};
}

QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
    // Aborts with the object's name, since QVERIFY returns without a value and so cannot be used
    // in a function that returns one. Callers can then use the result without a null check.
    if (!found)
        qFatal("%s has no accessible interface", qPrintable(object->objectName()));
    return found;
}

QString name(QObject* object)
{
    return accessible(object)->text(QAccessible::Name);
}

// A window past its start-up, with its listener on loopback.
class Window {
public:
    Window()
    {
        form.show();
        form.FormPaint();
    }

    // The search covers all descendants and needs both the object name and the type T to match, so
    // renaming a part or changing its class stops the run here with the missing name.
    template <typename T>
    T* part(const char* name) const
    {
        T* found = form.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no component named %s", name);
        return found;
    }

    // The form takes ownership of its listener, so each test's local Window has one of its own.
    TMainForm form{std::make_unique<UdpServer>(loopbackAddress(), 0, 0)};
};

} // namespace

class TestAlarmAccessibility : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test function. It has to come before any query,
    // because Qt caches the interface it makes for an object and would go on returning an earlier
    // one.
    void initTestCase() { InstallAlarmAccessibility(); }

    void theWindowIsAnAlertNamedWithTheAlarm();
    void labelsGiveTheTextTheyDraw_data();
    void labelsGiveTheTextTheyDraw();
    void spokenPartsEndInAStop_data();
    void spokenPartsEndInAStop();
    void alarmsWhileUpAndFecharAreAnnounced();
    void alwaysOnUnlessTheUserSaid();
};

void TestAlarmAccessibility::theWindowIsAnAlertNamedWithTheAlarm()
{
    Window w;
    Receive(w.form, packet("Sala 12 - Bloco B", "Paciente caiu no corredor. Enviem ajuda!"));
    QCOMPARE(accessible(&w.form)->role(), QAccessible::AlertMessage);
    // Read back from the label because the text holds the time of receipt, which the test cannot
    // know beforehand.
    const QString received = w.part<ReceivedLine>("lbRecebido")->text();
    // Place, message, then when: in the order they are read.
    QCOMPARE(name(&w.form),
             "Sala 12 - Bloco B. Paciente caiu no corredor. Enviem ajuda! " + received + ".");
    QCOMPARE(accessible(w.part<QLabel>("imgAtencao"))->role(), QAccessible::Graphic);
    QCOMPARE(name(w.part<QLabel>("imgAtencao")), QString::fromUtf8("Atenção"));
    QCOMPARE(name(w.part<AlarmLabel>("lbLocal")), QString("Sala 12 - Bloco B"));
    QCOMPARE(accessible(w.part<AlarmLabel>("lbLocal"))->role(), QAccessible::StaticText);
    QCOMPARE(name(w.part<AlarmLabel>("lbMensagem")),
             QString("Paciente caiu no corredor. Enviem ajuda!"));
    QVERIFY(received.startsWith(QString::fromUtf8("Recebido às ")));
    QCOMPARE(name(w.part<ReceivedLine>("lbRecebido")), received);
    QCOMPARE(name(w.part<QPushButton>("btSilenciar")), QString("Silenciar"));

    // With alarms waiting, the window says how many.
    Receive(w.form, packet("Sala 3", "Fogo"));
    // The newest alarm takes the window and the earlier one is counted as waiting: two received,
    // one shown, "Mais 1 alarme".
    QCOMPARE(name(w.part<QLabel>("lbPendentes")), QString("Mais 1 alarme"));
    QCOMPARE(name(&w.form), "Sala 3. Fogo. " + received + ". Mais 1 alarme.");
}

void TestAlarmAccessibility::labelsGiveTheTextTheyDraw_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("plain") << "Sala 12"
                           << "Sala 12";
    QTest::newRow("mnemonic marks dropped, && one &") << "&Sala && Cia"
                                                      << "Sala & Cia";
    // CR LF is a single break, so it becomes one space and not two.
    QTest::newRow("lines read on as one") << "Fogo\r\nna cozinha"
                                          << "Fogo na cozinha";
    QTest::newRow("padding of the fixed-width place") << "Sala 7                          "
                                                      << "Sala 7";
    // The NUL is appended as a QChar because a conversion from const char* would stop at it, and
    // "lixo" would never reach the label.
    QTest::newRow("nothing after the terminator") << QString("Sala 1") + QChar(0) + "lixo"
                                                  << "Sala 1";
}

void TestAlarmAccessibility::labelsGiveTheTextTheyDraw()
{
    QFETCH(QString, raw);
    QFETCH(QString, spoken);
    AlarmLabel label(AlarmLabel::Layout::WrappedLeft);
    label.setText(raw);
    QCOMPARE(label.spokenText(), spoken);
    // The same text must come out through the accessibility interface, which shows that the
    // interface passes on the cleaned text and not the raw one.
    QCOMPARE(name(&label), spoken);
}

void TestAlarmAccessibility::spokenPartsEndInAStop_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("stops added") << QStringList{"Sala 1", "Fogo"} << "Sala 1. Fogo.";
    QTest::newRow("the sender's own kept") << QStringList{"Sala 1:", "Fogo!"} << "Sala 1: Fogo!";
    // A part holding only a space counts as empty too, so no stray stop or double space is left
    // behind.
    QTest::newRow("empty parts left out") << QStringList{"", "Fogo", " ", ""} << "Fogo.";
    QTest::newRow("nothing") << QStringList{} << "";
}

void TestAlarmAccessibility::spokenPartsEndInAStop()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, spoken);
    QCOMPARE(AlarmAnnouncer::spoken(parts), spoken);
}

void TestAlarmAccessibility::alarmsWhileUpAndFecharAreAnnounced()
{
    Window w;
    auto* announcer = w.part<AlarmAnnouncer>("anuncio");
    QCOMPARE(accessible(announcer)->role(), QAccessible::Notification);
    // Counts the announcer's Show events, since isVisible() cannot tell a second announcement from
    // a first one still showing.
    EventCounter shown(QEvent::Show);
    announcer->installEventFilter(&shown);

    // The window's coming up reads the alarm; no announcement besides.
    Receive(w.form, packet("Sala 1", "Primeiro"));
    QVERIFY(w.form.isVisible());
    QVERIFY(!announcer->isVisible());
    QCOMPARE(shown.count, 0);

    // An alarm while it is up is announced, the focus staying where it was.
    QWidget* focus = w.form.focusWidget();
    Receive(w.form, packet("Sala 2", "Segundo"));
    QVERIFY(announcer->isVisible());
    QCOMPARE(shown.count, 1);
    // Only the start and the end are compared, as the time of receipt lies between them.
    QVERIFY2(name(announcer).startsWith("Sala 2. Segundo. Recebido"), qPrintable(name(announcer)));
    QVERIFY(name(announcer).endsWith(". Mais 1 alarme."));
    QCOMPARE(w.form.focusWidget(), focus);

    // As is the one "Fechar" brings up.
    w.form.btFecharClick();
    // The announcer was already visible, so a second Show event means it was hidden and shown
    // again for this alarm.
    QCOMPARE(shown.count, 2);
    QVERIFY2(name(announcer).startsWith("Sala 1. Primeiro. Recebido"), qPrintable(name(announcer)));
    QCOMPARE(w.form.focusWidget(), focus);

    // The last "Fechar" puts the window away; the next alarm brings it up unannounced.
    w.form.btFecharClick();
    QVERIFY(!w.form.isVisible());
    Receive(w.form, packet("Sala 3", "Terceiro"));
    QVERIFY(!announcer->isVisible());
    // The unchanged count also rules out an announcer that was shown briefly and hidden again
    // before the check above.
    QCOMPARE(shown.count, 2);
}

void TestAlarmAccessibility::alwaysOnUnlessTheUserSaid()
{
    // Clears any value inherited from the environment, so the first call starts from an unset
    // variable.
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    EnableAccessibility();
    QCOMPARE(qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QByteArray("1"));
    // Set but empty still counts as the user's choice: the value must stay empty and not become
    // "1".
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "");
    EnableAccessibility();
    QCOMPARE(qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QByteArray(""));
    // Leaves the variable unset for whatever runs later in this process.
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestAlarmAccessibility)
#include "tst_alarmaccessibility.moc"
