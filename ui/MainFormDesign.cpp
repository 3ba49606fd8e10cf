// The alarm window's design: its frame, its components, their places and fonts.
#include "Main.h"

#include "AlarmAnnouncer.h"
#include "AlarmColours.h"
#include "AlarmLabel.h"
#include "ButtonGuard.h"
#include "MonitorBands.h"
#include "ReceivedLine.h"
#include "SirenPlayer.h"
#include "TrayIcon.h"
#include "Version.h"

#include <QAction>
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

constexpr QSize ClientSize(586, 363);

QFont designFont(const QString& family, int pointSize, bool bold)
{
    QFont font(family, pointSize, bold ? QFont::Bold : QFont::Normal);
    // Where the design's family is missing, fontconfig picks a clean sans-serif.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Every size the build embedded: the list of sizes lives in res/CMakeLists.txt alone.
QIcon programIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/images"), {QStringLiteral("zelvo-*.png")});
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

} // namespace

void TMainForm::buildDesign()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Zelvo " ZELVO_VERSION));
    setWindowIcon(programIcon());
    // A fixed dialog frame: a close box, no minimise or maximise box, always on top.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(ClientSize);
    setFont(designFont(QStringLiteral("Tahoma"), 8, false));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, AlarmRed);
    setPalette(background);
    place.beforeShow();

    imgAtencao = new QLabel(this);
    imgAtencao->setObjectName(QStringLiteral("imgAtencao"));
    imgAtencao->setGeometry(224, 8, 137, 129);
    imgAtencao->setPixmap(QPixmap(QStringLiteral(":/images/atencao.png")));
    imgAtencao->setScaledContents(true);
    imgAtencao->setAccessibleName(QStringLiteral("Atenção"));

    lbLocal = new AlarmLabel(AlarmLabel::Layout::SingleLineCentred, this);
    lbLocal->setObjectName(QStringLiteral("lbLocal"));
    lbLocal->setGeometry(8, 152, 577, 32);
    lbLocal->setFont(designFont(QStringLiteral("Verdana"), 20, true));
    lbLocal->setText(QStringLiteral("Local"));

    lbMensagem = new AlarmLabel(AlarmLabel::Layout::WrappedLeft, this);
    lbMensagem->setObjectName(QStringLiteral("lbMensagem"));
    lbMensagem->setGeometry(80, 200, 425, 97);
    lbMensagem->setFont(designFont(QStringLiteral("Verdana"), 20, false));
    lbMensagem->setText(QStringLiteral("Mensagem"));

    // In the band between the message and the buttons, so that it covers neither; bold
    // and larger than the buttons' text, to be read from a step away.
    lbPendentes = new QLabel(this);
    lbPendentes->setObjectName(QStringLiteral("lbPendentes"));
    lbPendentes->setGeometry(8, 298, 570, 21);
    lbPendentes->setFont(designFont(font().family(), 12, true));
    lbPendentes->setTextFormat(Qt::PlainText);
    lbPendentes->setAlignment(Qt::AlignCenter);
    lbPendentes->hide();

    bands = new MonitorBands(this, lbLocal->font(), lbPendentes->font());
    bands->setObjectName(QStringLiteral("bands"));
    connect(bands, &MonitorBands::bandClicked, this, &TMainForm::moveToMonitor);
    // Beside the picture, where nothing else is: the window keeps its size and its
    // design. As large and bold as the pending line, in the window's text colour on
    // both of its backgrounds; today's time fits on one line, a date wraps onto more.
    lbRecebido = new ReceivedLine(this);
    lbRecebido->setObjectName(QStringLiteral("lbRecebido"));
    lbRecebido->setGeometry(8, 8, 208, 64);
    lbRecebido->setFont(designFont(font().family(), 12, true));
    lbRecebido->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    anuncio = new AlarmAnnouncer(this);
    anuncio->setObjectName(QStringLiteral("anuncio"));

    btSilenciar = new QPushButton(QStringLiteral("Silenciar"), this);
    btSilenciar->setObjectName(QStringLiteral("btSilenciar"));
    btSilenciar->setGeometry(167, 320, 117, 25);
    btSilenciar->setAutoDefault(false);
    connect(btSilenciar, &QPushButton::clicked, this, &TMainForm::btSilenciarClick);

    btFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btFechar->setObjectName(QStringLiteral("btFechar"));
    btFechar->setGeometry(303, 320, 117, 25);
    btFechar->setAutoDefault(false);
    connect(btFechar, &QPushButton::clicked, this, &TMainForm::btFecharClick);
    setTabOrder(btSilenciar, btFechar);
    btSilenciar->setFocus();
    buttonGuard = new ButtonGuard(this);
    buttonGuard->setObjectName(QStringLiteral("buttonGuard"));
    buttonGuard->guard(btSilenciar);
    buttonGuard->guard(btFechar);

    timerCor = new QTimer(this);
    timerCor->setObjectName(QStringLiteral("timerCor"));
    timerCor->setInterval(1000);
    connect(timerCor, &QTimer::timeout, this, &TMainForm::timerCorTimer);

    // The icon enters the notification area now if there is one, else once one appears.
    tray = new TrayIcon(programIcon(), this);
    tray->setObjectName(QStringLiteral("tray"));
    tray->setToolTip(QStringLiteral("Zelvo"));

    player = new SirenPlayer(this);
    player->setObjectName(QStringLiteral("player"));

    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu"));
    miSair = menu->addAction(QStringLiteral("Sair"));
    miSair->setObjectName(QStringLiteral("miSair"));
    miSair->setStatusTip(QStringLiteral("Fecha o programa de zelvo."));
    connect(miSair, &QAction::triggered, this, &TMainForm::miSairClick);

    // Given to Qt rather than opened on Qt's context activation: only a menu Qt knows is
    // published over D-Bus, where the panel, not the program, shows it. The right button
    // opens it; other clicks on the icon do nothing.
    tray->setContextMenu(menu);
    tray->show();
}
