// zelvo-send's command line.
#include "Options.h"

#include <QTest>

namespace {

// The list holds the arguments without the program's name. A UsageError passes through to the
// caller.
Options parse(std::initializer_list<const char*> arguments)
{
    return ParseOptions(std::vector<std::string>(arguments.begin(), arguments.end()));
}

QString usageErrorOf(std::initializer_list<const char*> arguments)
{
    try {
        parse(arguments);
    } catch (const UsageError& error) {
        return QString::fromUtf8(error.what());
    }
    // Holds no option name or hint that the tests look for, so a command line accepted by mistake
    // fails their checks.
    return QStringLiteral("<no error>");
}

} // namespace

class TestSendOptions : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        const Options o = parse({"receiver"});
        QVERIFY(o.action == Options::Action::Send);
        QCOMPARE(o.host, std::string("receiver"));
        QCOMPARE(o.local, std::string());
        QCOMPARE(o.message, std::string());
        QCOMPARE(o.timeoutSeconds, 1.0);
        QCOMPARE(o.tries, 3);
        QVERIFY(!o.broadcast);
        // Both are optional values: unset is distinct from an empty string.
        QVERIFY(!o.bindAddress);
        QVERIFY(!o.rawHex);
    }

    void everyOptionInItsLongForm()
    {
        // --broadcast takes no value, so the address after it is the host and the next word is the
        // message.
        const Options o = parse({"--local", "Caixa 1", "--timeout", "0.25", "--tries", "7",
                                 "--bind", "10.0.0.2", "--broadcast", "10.0.0.255", "Assalto"});
        QCOMPARE(o.local, std::string("Caixa 1"));
        QCOMPARE(o.timeoutSeconds, 0.25);
        QCOMPARE(o.tries, 7);
        QCOMPARE(*o.bindAddress, std::string("10.0.0.2"));
        QVERIFY(o.broadcast);
        QCOMPARE(o.host, std::string("10.0.0.255"));
        QCOMPARE(o.message, std::string("Assalto"));
    }

    void shortFormsAndAttachedValues()
    {
        // A short option's value may be attached, as in -lCaixa, or be the next argument, as in -t
        // 2.
        const Options o = parse({"-lCaixa", "-t", "2", "-n4", "-b", "127.0.0.1", "host"});
        QCOMPARE(o.local, std::string("Caixa"));
        QCOMPARE(o.timeoutSeconds, 2.0);
        QCOMPARE(o.tries, 4);
        QCOMPARE(*o.bindAddress, std::string("127.0.0.1"));

        // Only the first equals sign separates name and value; the second stays in the value.
        const Options equals = parse({"--local=Sala = 2", "--tries=2", "host"});
        QCOMPARE(equals.local, std::string("Sala = 2"));
        QCOMPARE(equals.tries, 2);
    }

    void clusteredShortFlags()
    {
        // -B takes no value, so reading goes on in the same argument with n, which takes the
        // remaining "2" as its own.
        const Options o = parse({"-Bn2", "10.0.0.255"});
        QVERIFY(o.broadcast);
        QCOMPARE(o.tries, 2);
    }

    void optionsMayFollowTheHost()
    {
        const Options o = parse({"host", "message", "--tries", "5"});
        QCOMPARE(o.host, std::string("host"));
        QCOMPARE(o.message, std::string("message"));
        QCOMPARE(o.tries, 5);
    }

    void doubleDashEndsTheOptions()
    {
        // After the double dash, even the name of a real option is plain text: it becomes the
        // message, and the number of tries keeps its default of 3.
        const Options o = parse({"--", "host", "--tries"});
        QCOMPARE(o.message, std::string("--tries"));
        QCOMPARE(o.tries, 3);
    }

    void helpAndVersionNeedNoHost()
    {
        QVERIFY(parse({"--help"}).action == Options::Action::Help);
        QVERIFY(parse({"-h"}).action == Options::Action::Help);
        QVERIFY(parse({"--version"}).action == Options::Action::Version);
        QVERIFY(parse({"-V"}).action == Options::Action::Version);
    }

    void rawHexStandsAlone()
    {
        QCOMPARE(*parse({"--raw-hex", "50", "host"}).rawHex, std::string("50"));
        // Raw bytes exclude both a message and a location, and either conflict must be reported by
        // naming --raw-hex.
        QVERIFY(usageErrorOf({"--raw-hex", "50", "host", "message"})
                    .contains(QLatin1String("--raw-hex")));
        QVERIFY(usageErrorOf({"--raw-hex", "50", "--local", "x", "host"})
                    .contains(QLatin1String("--raw-hex")));
    }

    void badTimeouts_data()
    {
        QTest::addColumn<QString>("value");
        // One row per value. "1s" starts with a number but has text after it; "nan" and "inf" are
        // accepted by common number parsers, so they need a check of their own; 3601 is refused as
        // too long.
        for (const char* value : {"0", "-1", "abc", "1s", "", "nan", "inf", "3601"})
            QTest::newRow(value) << QString::fromLatin1(value);
    }
    void badTimeouts()
    {
        QFETCH(QString, value);
        // Must be a named variable: the argument list holds only a pointer into its data.
        const QByteArray text = value.toLatin1();
        QVERIFY(usageErrorOf({"--timeout", text.constData(), "host"})
                    .contains(QLatin1String("--timeout")));
    }

    void badTries_data()
    {
        QTest::addColumn<QString>("value");
        // 1.5 is a number but not a whole one, 1001 is too many, and the last value does not fit
        // in 64 bits, so overflow has to be refused rather than wrapped into range.
        for (const char* value : {"0", "-2", "1.5", "x", "1001", "99999999999999999999"})
            QTest::newRow(value) << QString::fromLatin1(value);
    }
    void badTries()
    {
        QFETCH(QString, value);
        const QByteArray text = value.toLatin1();
        QVERIFY(
            usageErrorOf({"--tries", text.constData(), "host"}).contains(QLatin1String("--tries")));
    }

    void mistakesAreNamed()
    {
        QVERIFY(usageErrorOf({}).contains(QLatin1String("HOST")));
        // A third plain argument usually means an unquoted message, so the error has to mention
        // quotes.
        QVERIFY(usageErrorOf({"host", "two", "words"}).contains(QLatin1String("quotes")));
        QVERIFY(usageErrorOf({"--colour", "host"}).contains(QLatin1String("--colour")));
        QVERIFY(usageErrorOf({"-x", "host"}).contains(QLatin1String("-x")));
        // --local is the last argument, so there is nothing left to take as its value.
        QVERIFY(usageErrorOf({"host", "--local"}).contains(QLatin1String("needs a value")));
        QVERIFY(usageErrorOf({"--broadcast=yes", "host"}).contains(QLatin1String("no value")));
    }

    void helpNamesEveryOptionAndExitCode()
    {
        const QString help = QString::fromStdString(HelpText());
        // The comma after the short names matters: a bare "-t" would also be found inside
        // "--timeout" and "--tries".
        for (const char* name :
             {"--local", "--timeout", "--tries", "--bind", "--broadcast", "--raw-hex", "--help",
              "--version", "-l,", "-t,", "-n,", "-b,", "-B,", "-h,", "-V,"})
            QVERIFY2(help.contains(QLatin1String(name)), name);
        // The line break and the spaces on both sides tie the match to a line starting with the
        // code, so a digit elsewhere in the help does not count.
        for (int code : {ExitAcknowledged, ExitNoAck, ExitUsage, ExitNetwork})
            QVERIFY(help.contains(QStringLiteral("\n  %1  ").arg(code)));
        QVERIFY(help.startsWith(QLatin1String("Usage: zelvo-send")));
    }
};

QTEST_APPLESS_MAIN(TestSendOptions)
#include "tst_send_options.moc"
