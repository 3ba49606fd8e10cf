// The alarm window's two texts come straight from the network; these tests hold the
// label to drawing them as plain text with the few rules the senders rely on.
#include "AlarmLabel.h"
#include "EventCounter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>
#include <string_view>

using namespace std::string_view_literals;

namespace {

using Layout = AlarmLabel::Layout;

// u"..."sv keeps embedded NULs, which QStringLiteral would also keep but less visibly.
QString str(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

QFont designFont(bool bold)
{
    // The fonts the window gives its two labels.
    QFont font(QStringLiteral("Verdana"), 20, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// lbLocal and lbMensagem as the window makes them, unless a test needs another size.
std::unique_ptr<AlarmLabel> makeLabel(Layout layout, const QString& text, QSize size = {})
{
    const bool local = layout == Layout::SingleLineCentred;
    auto label = std::make_unique<AlarmLabel>(layout);
    label->resize(size.isValid() ? size : local ? QSize(577, 32) : QSize(425, 97));
    label->setFont(designFont(local));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setText(text);
    return label;
}

const QRgb Paper = qRgb(255, 255, 255);

// The label's own painting only, on white: no window background is asked for.
QImage render(AlarmLabel& label)
{
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Paper);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage render(Layout layout, const QString& text, QSize size = {})
{
    return render(*makeLabel(layout, text, size));
}

// The same text drawn by QPainter::drawText, top-left in a box of the label's size: an
// independent reference for how plain text looks in that font.
QImage reference(const QString& text, QSize size, int flags, bool bold = false)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Paper);
    QPainter painter(&image);
    painter.setFont(designFont(bold));
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop | flags, text);
    return image;
}

QRect inkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != Paper)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Every pixel where the two pictures differ.
QRect differences(const QImage& a, const QImage& b)
{
    QRect bounds;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The image moved right by dx pixels, with paper coming in at the left.
QImage shiftedRight(const QImage& image, int dx)
{
    QImage shifted(image.size(), image.format());
    shifted.fill(Paper);
    QPainter(&shifted).drawImage(dx, 0, image);
    return shifted;
}

int tabStop(bool bold)
{
    return 8 * QFontMetrics(designFont(bold)).averageCharWidth();
}

} // namespace

class TestAlarmLabel : public QObject {
    Q_OBJECT
private slots:
    void displayText_data();
    void displayText();

    void mnemonicUnderlinesNextCharacter_data();
    void mnemonicUnderlinesNextCharacter();
    void textIsShownLiterally_data();
    void textIsShownLiterally();
    void textEndsAtNul_data();
    void textEndsAtNul();
    void lineBreaks_data();
    void lineBreaks();
    void lineBreakInLocationFallsOutOfTheBox();
    void tabsExpandToTabStops_data();
    void tabsExpandToTabStops();
    void longLocationStaysOneCentredLine_data();
    void longLocationStaysOneCentredLine();
    void longMessageWrapsAndIsCutAtTheBottom();
    void windowBackgroundShowsThrough_data();
    void windowBackgroundShowsThrough();
    void theSameTextAgainRedrawsNothing();
};

void TestAlarmLabel::displayText_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<qsizetype>>("underlined");

    const QString br(QChar::LineSeparator);
    using L = QList<qsizetype>;
    QTest::newRow("plain") << str(u"Sala 3") << str(u"Sala 3") << L{};
    QTest::newRow("mnemonic first") << str(u"&Sair") << str(u"Sair") << L{0};
    QTest::newRow("mnemonic inside") << str(u"Si&lenciar") << str(u"Silenciar") << L{2};
    QTest::newRow("double ampersand") << str(u"A && B") << str(u"A & B") << L{};
    QTest::newRow("triple ampersand") << str(u"&&&x") << str(u"&x") << L{1};
    QTest::newRow("every ampersand marks") << str(u"&a&b") << str(u"ab") << L{0, 1};
    QTest::newRow("trailing ampersand") << str(u"Tom &") << str(u"Tom &") << L{};
    QTest::newRow("ampersand before NUL") << str(u"Tom &\0x"sv) << str(u"Tom &") << L{};
    QTest::newRow("NUL ends the text") << str(u"abc\0def"sv) << str(u"abc") << L{};
    QTest::newRow("NUL first") << str(u"\0abc"sv) << QString() << L{};
    QTest::newRow("mnemonic after NUL") << str(u"ab\0&c"sv) << str(u"ab") << L{};
    QTest::newRow("LF") << str(u"a\nb") << str(u"a") + br + str(u"b") << L{};
    QTest::newRow("CR") << str(u"a\rb") << str(u"a") + br + str(u"b") << L{};
    QTest::newRow("CR LF is one break") << str(u"a\r\nb") << str(u"a") + br + str(u"b") << L{};
    QTest::newRow("LF CR is two") << str(u"a\n\rb") << str(u"a") + br + br + str(u"b") << L{};
    QTest::newRow("CR CR LF is two") << str(u"a\r\r\nb") << str(u"a") + br + br + str(u"b") << L{};
    QTest::newRow("marked break") << str(u"a&\r\nb") << str(u"a") + br + str(u"b") << L{};
    QTest::newRow("mnemonic after break") << str(u"a\r\n&b") << str(u"a") + br + str(u"b") << L{2};
    QTest::newRow("tab kept for layout") << str(u"a\tb") << str(u"a\tb") << L{};
    QTest::newRow("markup") << str(u"<b>x</b>") << str(u"<b>x</b>") << L{};
    QTest::newRow("entity is not decoded") << str(u"&lt;b&gt;") << str(u"lt;bgt;") << L{0, 4};
    QTest::newRow("Latin-1 bytes")
        << str(u"\u00e9\u00ff\u0085") << str(u"\u00e9\u00ff\u0085") << L{};
}

void TestAlarmLabel::displayText()
{
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QFETCH(QList<qsizetype>, underlined);

    const AlarmLabel::DisplayText result = AlarmLabel::displayText(raw);
    QCOMPARE(result.text, shown);
    QCOMPARE(result.underlined, underlined);
}

void TestAlarmLabel::mnemonicUnderlinesNextCharacter_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("before"); // the text left of the underlined character
    QTest::addColumn<QString>("marked");

    QTest::newRow("first character") << str(u"&Sair") << QString() << str(u"S");
    QTest::newRow("inside a word") << str(u"Si&lenciar") << str(u"Si") << str(u"l");
    QTest::newRow("after a space") << str(u"Porta &norte") << str(u"Porta ") << str(u"n");
}

void TestAlarmLabel::mnemonicUnderlinesNextCharacter()
{
    QFETCH(QString, raw);
    QFETCH(QString, before);
    QFETCH(QString, marked);

    const QImage drawn = render(Layout::WrappedLeft, raw);
    QString plain = raw;
    plain.remove(u'&');
    const QImage unmarked = render(Layout::WrappedLeft, plain);

    // The only difference from the same text without "&" is a line under the marked
    // character, below the baseline: the "&" itself leaves no trace.
    const QFontMetricsF metrics(designFont(false));
    const QRect changed = differences(drawn, unmarked);
    QVERIFY2(!changed.isEmpty(), "nothing is underlined");
    QVERIFY(changed.top() >= metrics.ascent() - 1);
    QVERIFY(changed.bottom() <= metrics.height());
    QVERIFY(changed.left() >= metrics.horizontalAdvance(before) - 1);
    QVERIFY(changed.right() <= metrics.horizontalAdvance(before + marked) + 1);
    // A line, not a dot: it spans most of the character.
    QVERIFY(changed.width() >= metrics.horizontalAdvance(marked) * 0.6);

    // And it is what Qt draws for a mnemonic.
    QCOMPARE(drawn, reference(raw, drawn.size(), Qt::TextShowMnemonic));
}

void TestAlarmLabel::textIsShownLiterally_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("literal");

    QTest::newRow("bold tag") << str(u"<b>x</b>") << str(u"<b>x</b>");
    QTest::newRow("picture") << str(u"<img src=\"alarme.png\">")
                             << str(u"<img src=\"alarme.png\">");
    QTest::newRow("link") << str(u"<a href=\"x\">y</a>") << str(u"<a href=\"x\">y</a>");
    QTest::newRow("html document") << str(u"<html><body>ok") << str(u"<html><body>ok");
    QTest::newRow("double ampersand") << str(u"P && D") << str(u"P & D");
}

void TestAlarmLabel::textIsShownLiterally()
{
    QFETCH(QString, raw);
    QFETCH(QString, literal);

    // drawText without flags reads neither markup nor "&": matching it shows every
    // character as it came.
    const QImage drawn = render(Layout::WrappedLeft, raw, QSize(600, 97));
    QCOMPARE(drawn, reference(literal, drawn.size(), 0));
}

void TestAlarmLabel::textEndsAtNul_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("location") << int(Layout::SingleLineCentred);
    QTest::newRow("message") << int(Layout::WrappedLeft);
}

void TestAlarmLabel::textEndsAtNul()
{
    QFETCH(int, layout);
    const auto l = Layout(layout);

    const QImage cut = render(l, str(u"Sala 3\0Lixo depois do fim\r\nmais"sv));
    QCOMPARE(cut, render(l, str(u"Sala 3")));
    QVERIFY(cut != render(l, str(u"Sala 3Lixo depois do fim")));
    QVERIFY(!inkBounds(cut).isEmpty());
    // The label keeps what it was given; only the drawing stops at the NUL.
    QCOMPARE(makeLabel(l, str(u"a\0b"sv))->text(), str(u"a\0b"sv));
}

void TestAlarmLabel::lineBreaks_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("lines"); // the same lines for QPainter::drawText

    QTest::newRow("LF") << str(u"Linha um\nLinha dois") << str(u"Linha um\nLinha dois");
    QTest::newRow("CR") << str(u"Linha um\rLinha dois") << str(u"Linha um\nLinha dois");
    QTest::newRow("CR LF") << str(u"Linha um\r\nLinha dois") << str(u"Linha um\nLinha dois");
    QTest::newRow("LF CR") << str(u"Linha um\n\rLinha dois") << str(u"Linha um\n\nLinha dois");
    QTest::newRow("three lines") << str(u"Um\r\nDois\rTr\u00eas") << str(u"Um\nDois\nTr\u00eas");
    QTest::newRow("leading break") << str(u"\nDois") << str(u"\nDois");
}

void TestAlarmLabel::lineBreaks()
{
    QFETCH(QString, raw);
    QFETCH(QString, lines);

    const QImage drawn = render(Layout::WrappedLeft, raw);
    QCOMPARE(drawn, reference(lines, drawn.size(), 0));
    // A break, not a space: the second line starts below the first.
    QVERIFY(inkBounds(drawn).bottom() > QFontMetrics(designFont(false)).lineSpacing());
}

void TestAlarmLabel::lineBreakInLocationFallsOutOfTheBox()
{
    // The second line starts below the 32-pixel box, so only the first one shows, still
    // centred on its own width.
    const QImage drawn = render(Layout::SingleLineCentred, str(u"Recep\u00e7\u00e3o\r\nBloco B"));
    QCOMPARE(drawn, render(Layout::SingleLineCentred, str(u"Recep\u00e7\u00e3o")));

    // In a taller box the second line is there, below the first: it was a line break.
    const QImage tall =
        render(Layout::SingleLineCentred, str(u"Recep\u00e7\u00e3o\r\nBloco B"), QSize(577, 80));
    QVERIFY(inkBounds(tall).bottom() > 32);
}

void TestAlarmLabel::tabsExpandToTabStops_data()
{
    QTest::addColumn<QString>("before"); // the text before the tab
    QTest::addColumn<int>("stops");      // the tab stop "x" lands on

    QTest::newRow("at the start") << QString() << 1;
    QTest::newRow("after one letter") << str(u"a") << 1;
    QTest::newRow("after a few letters") << str(u"abc") << 1;
    QTest::newRow("past the first stop") << str(u"abcdefghij") << 2;
    QTest::newRow("two tabs") << str(u"a\t") << 2;
}

void TestAlarmLabel::tabsExpandToTabStops()
{
    QFETCH(QString, before);
    QFETCH(int, stops);

    const int stop = stops * tabStop(false);
    const QImage drawn = render(Layout::WrappedLeft, before + u'\t' + u'x');
    const QImage xAlone = render(Layout::WrappedLeft, str(u"x"));
    // Right of the stop the picture is exactly "x" moved to the stop; left of it only
    // the text before the tab.
    QCOMPARE(drawn.copy(stop, 0, drawn.width() - stop, drawn.height()),
             shiftedRight(xAlone, stop).copy(stop, 0, drawn.width() - stop, drawn.height()));
    QCOMPARE(drawn.copy(0, 0, stop, drawn.height()),
             render(Layout::WrappedLeft, before).copy(0, 0, stop, drawn.height()));
}

void TestAlarmLabel::longLocationStaysOneCentredLine_data()
{
    // Locations are up to 32 characters; W is the widest letter.
    QTest::addColumn<QString>("location");
    QTest::newRow("one word") << QString(32, u'W');
    QTest::newRow("with spaces") << str(u"WWWWWWW WWWWWWW WWWWWWW WWWWWWWW");
}

void TestAlarmLabel::longLocationStaysOneCentredLine()
{
    QFETCH(QString, location);
    const QImage drawn = render(Layout::SingleLineCentred, location);
    const QFontMetrics metrics(designFont(true));
    QVERIFY2(metrics.horizontalAdvance(location) > 577, "the location must be wider than the box");

    // Cut at both edges.
    const QRect ink = inkBounds(drawn);
    QCOMPARE(ink.left(), 0);
    QCOMPARE(ink.right(), 576);

    // What shows is the middle of the whole line: the same label made wide enough for
    // all of it, with the box's width cut out of its centre.
    const int margin = 400;
    const QImage wide = render(Layout::SingleLineCentred, location, QSize(577 + 2 * margin, 32));
    QCOMPARE(drawn, wide.copy(margin, 0, 577, 32));
    const QRect wideInk = inkBounds(wide);
    QVERIFY(wideInk.left() > 0);
    QVERIFY(qAbs(wideInk.left() - (wide.width() - 1 - wideInk.right())) <= 2);

    // Never wrapped: in a taller box nothing appears below the first line.
    const QImage tall = render(Layout::SingleLineCentred, location, QSize(577, 200));
    QVERIFY(inkBounds(tall).bottom() < metrics.height());
    QCOMPARE(tall.copy(0, 0, 577, 32), drawn);
}

void TestAlarmLabel::longMessageWrapsAndIsCutAtTheBottom()
{
    const QString message =
        str(u"Alarme disparado na recep\u00e7\u00e3o do pr\u00e9dio principal: chamar a "
            u"seguran\u00e7a e avisar o respons\u00e1vel. \u00c9 URGENTE \u00c1GORA");
    const auto label = makeLabel(Layout::WrappedLeft, message);
    const QImage drawn = render(*label);
    QCOMPARE(label->size(), QSize(425, 97)); // the label does not grow to its text

    // Qt's own word wrap in an unbounded box, cut to the label's 97 pixels.
    const QImage full = reference(message, QSize(425, 400), Qt::TextWordWrap);
    QCOMPARE(drawn, full.copy(0, 0, 425, 97));

    // There was more to cut: at least four lines, the last one past the bottom edge.
    const int lineSpacing = QFontMetrics(designFont(false)).lineSpacing();
    QVERIFY(inkBounds(full).bottom() >= 3 * lineSpacing + lineSpacing / 2);
    // Three whole lines show, and the top of the fourth that reaches into the box.
    QVERIFY(!inkBounds(drawn.copy(0, 2 * lineSpacing, 425, lineSpacing)).isEmpty());
    QVERIFY(!inkBounds(drawn.copy(0, 3 * lineSpacing, 425, 97 - 3 * lineSpacing)).isEmpty());
    // Wrapped within the width, never cut at the right.
    QVERIFY(inkBounds(full).right() < 425 - 1);
}

void TestAlarmLabel::windowBackgroundShowsThrough_data()
{
    QTest::addColumn<QColor>("background");
    QTest::newRow("red") << QColor(255, 0, 0);
    QTest::newRow("yellow") << QColor(255, 255, 0);
}

void TestAlarmLabel::windowBackgroundShowsThrough()
{
    QFETCH(QColor, background);
    const QColor textColour(0, 0, 255);

    QWidget window;
    window.resize(200, 150);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, textColour);
    window.setPalette(palette);
    AlarmLabel label(Layout::WrappedLeft, &window);
    label.setFont(designFont(false));
    const QRect box(20, 30, 120, 75); // the bottom edge cuts through the third line
    label.setGeometry(box);
    // Too long both ways, and a word too long for any line.
    label.setText(str(u"Supercalifragilisticexpialidocious\nWWWWWWWWWWWW\nWWWW\nWWWW\nWWWW"));

    QImage image(window.size(), QImage::Format_RGB32);
    window.render(&image);

    int textPixels = 0;
    int backgroundPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (!box.contains(x, y)) {
                QVERIFY2(pixel == background,
                         qPrintable(QStringLiteral("ink outside the box at %1,%2").arg(x).arg(y)));
                continue;
            }
            // Inside, only the window's colour, the text colour and blends of the two.
            const QColor expectedBlend(background.red() * (255 - pixel.blue()) / 255,
                                       background.green() * (255 - pixel.blue()) / 255,
                                       pixel.blue());
            QVERIFY2(
                qAbs(pixel.red() - expectedBlend.red()) <= 2
                    && qAbs(pixel.green() - expectedBlend.green()) <= 2,
                qPrintable(
                    QStringLiteral("stray colour %1 at %2,%3").arg(pixel.name()).arg(x).arg(y)));
            textPixels += pixel == textColour;
            backgroundPixels += pixel == background;
        }
    }
    QVERIFY(textPixels > 100);
    QVERIFY(backgroundPixels > 100);
    // The text runs into the box's right and bottom edges: it is cut there, not shrunk
    // or moved to fit.
    const auto inkAlong = [&](QPoint from, QPoint step, int count) {
        int ink = 0;
        for (QPoint p = from; count-- > 0; p += step)
            ink += image.pixelColor(p) != background;
        return ink;
    };
    QVERIFY(inkAlong(QPoint(box.right(), box.top()), QPoint(0, 1), box.height()) > 0);
    QVERIFY(inkAlong(QPoint(box.left(), box.bottom()), QPoint(1, 0), box.width()) > 0);
}

// A repeat of the alarm on screen sets the same texts again; the label must not be
// redrawn for it, as it is for a new text.
void TestAlarmLabel::theSameTextAgainRedrawsNothing()
{
    AlarmLabel label(Layout::WrappedLeft);
    label.resize(400, 100);
    label.setText(QStringLiteral("Paciente caiu"));
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    EventCounter paints(QEvent::Paint);
    label.installEventFilter(&paints);

    label.setText(QStringLiteral("Paciente caiu"));
    QTest::qWait(200);
    QCOMPARE(paints.count, 0);

    label.setText(QStringLiteral("Paciente caiu no corredor"));
    QTRY_VERIFY(paints.count > 0);
}

QTEST_MAIN(TestAlarmLabel)
#include "tst_alarmlabel.moc"
