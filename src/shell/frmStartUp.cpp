/*
 * Builds the splash window and works out the program's version texts while doing so. The
 * constructor lays out a picture above a line of text, then calls FormCreate, which draws the
 * picture, reads the version of the running executable and puts the short form into the text line.
 * The version strings are shared globals, so they are filled in only once a splash has been
 * created. The global pointer refers to the latest splash and is cleared when that one goes.
 */
#include "frmStartUp.h"

#include "Global.h"
#include "GlobalOptions.h"
#include "WaitCursor.h"
#include "info.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

TfrmStartUp1 *frmStartUp1 = nullptr;

QPixmap ProductPicture(const QSize &Size)
{
    QPixmap picture(Size);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, Size.height());
    sky.setColorAt(0, QColor(0x1c, 0x4f, 0x8a));
    sky.setColorAt(1, QColor(0x0a, 0x1f, 0x3a));
    // A new QPixmap has undefined contents, so the gradient must cover the whole rectangle before
    // anything else is drawn.
    p.fillRect(picture.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // A dock seen from the front: the cradle and its status light.
    const QRectF cradle(Size.width() * 0.2, Size.height() * 0.45, Size.width() * 0.6, Size.height() * 0.25);
    p.setBrush(QColor(0xd8, 0xdd, 0xe3));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(cradle, 12, 12);
    p.setBrush(QColor(0xf2, 0xb1, 0x1a));
    // The block is placed relative to the cradle and overlaps its top edge. At 372 by 280 the
    // cradle starts at y 126 and is 70 high, so the block runs from 63 to 147.
    p.drawRoundedRect(QRectF(cradle.center().x() - cradle.width() * 0.12, cradle.top() - cradle.height() * 0.9,
                             cradle.width() * 0.24, cradle.height() * 1.2),
                      8, 8);
    p.setBrush(QColor(0x3c, 0xd0, 0x5a));
    p.drawEllipse(QPointF(cradle.right() - 22, cradle.center().y()), 7, 7);
    p.setPen(Qt::white);
    QFont f = p.font();
    // A height of 280 gives 20 points; the lower limit of 10 applies to small pictures.
    f.setPointSize(qMax(10, Size.height() / 14));
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, Size.height() * 0.74, Size.width(), Size.height() * 0.2), Qt::AlignCenter,
               QStringLiteral("Solvane Vantrelix"));
    return picture;
}

TfrmStartUp1::TfrmStartUp1(QWidget *Owner) : QWidget(Owner, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("frmStartUp1"));
    setFixedSize(372, 332);
    timgVantrelix2 = new QLabel(this);
    timgVantrelix2->setObjectName(QStringLiteral("timgVantrelix2"));
    timgVantrelix2->setGeometry(0, 0, 372, 280); // the text line below covers the rest
    timgVantrelix2->setScaledContents(true);
    lblStartUp = new QLabel(QStringLiteral("Loading..."), this);
    lblStartUp->setObjectName(QStringLiteral("lblStartUp"));
    QFont bold = lblStartUp->font();
    bold.setBold(true);
    bold.setPointSize(12);
    lblStartUp->setFont(bold);
    lblStartUp->setAutoFillBackground(true);
    lblStartUp->setStyleSheet(QStringLiteral("background: white; color: black;"));
    lblStartUp->setAlignment(Qt::AlignCenter);
    lblStartUp->setWordWrap(true);
    lblStartUp->setGeometry(0, 280, 372, 52);
    AppInfo = new TEPInfoExe(this);
    AppInfo->setObjectName(QStringLiteral("AppInfo"));
    AppInfo->LangId = QStringLiteral("0409");
    // Must come after the labels and AppInfo exist, and after the picture label has its geometry,
    // because FormCreate draws at that label's size.
    FormCreate();
    frmStartUp1 = this;
}

void TfrmStartUp1::FormCreate()
{
    const TWaitCursor hourglass;
    timgVantrelix2->setPixmap(ProductPicture(timgVantrelix2->size()));
    AppInfo->ExeName = QApplication::applicationFilePath();
    AppInfo->ReadVersionInfo();
    const QString separator = CurrentOptions().FormatSettings.decimalPoint();
    // The parts are joined with the decimal separator from the options, so 3 and 1 read "3.1" or
    // "3,1".
    ProgramVersionShort = AppInfo->MajorVersion() + separator + AppInfo->MinorVersion();
    ProgramVersionFull = ProgramVersionShort + separator + AppInfo->Release() + separator + AppInfo->Build();
    lblStartUp->setText(QStringLiteral("Solvane Vantrelix ") + ProgramVersionShort
                        + QStringLiteral(" Loading, Please Wait....."));
}

TfrmStartUp1::~TfrmStartUp1()
{
    // A newer splash may have taken over the pointer; it must not be cleared by an older one going
    // away.
    if (frmStartUp1 == this)
        frmStartUp1 = nullptr;
}
