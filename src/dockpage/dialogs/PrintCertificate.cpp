/*
 * Builds a 1000 by 750 frame of labels, one unit being a hundredth of an inch, and paints that
 * same layout on a printer page. The constructor places captions, pictures and empty value labels;
 * the text they hold when Print runs is what reaches the paper. Print walks the frame's direct
 * child labels, so a label added in the constructor is printed without further code.
 * CertificatePrinter supplies the printer and can return null, which has to be ruled out before
 * Print is given its reference.
 */
#include "PrintCertificate.h"

#include <QCoreApplication>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

constexpr int PageWidth = 1000;  // 10 in of printable width at 100 per inch
constexpr int PageHeight = 750;  // 7.5 in

// The rectangle is in page units and the size in points; Print reads both back from the label, so
// they set the printed look as well. The parent owns the label.
QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &at, int size = 12,
              bool bold = false, bool underline = false, const char *family = "Times New Roman")
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f(QLatin1String(family), size);
    f.setBold(bold);
    f.setUnderline(underline);
    l->setFont(f);
    l->setGeometry(at);
    return l;
}

QLabel *picture(QWidget *parent, const char *name, const QString &file, const QRect &at)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(at);
    // Stretches the picture to its rectangle, as drawPixmap does with the same geometry in Print.
    l->setScaledContents(true);
    l->setPixmap(QPixmap(QStringLiteral(":/pictures/") + file));
    return l;
}

} // namespace

// A replaceable function: assigning another one redirects certificates without a change to Print.
std::function<std::unique_ptr<QPrinter>()> TfraPrintCertificate::CertificatePrinter = &TfraPrintCertificate::DefaultPrinter;

std::unique_ptr<QPrinter> TfraPrintCertificate::DefaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // Without a default printer in the system the info is null, and the null result tells the
    // caller there is nothing to print on.
    if (info.isNull())
        return nullptr;
    // High resolution gives the page many more device pixels than the frame has units, which is
    // why Print scales its painter.
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

TfraPrintCertificate::TfraPrintCertificate(QWidget *Owner) : QWidget(Owner)
{
    setObjectName(QStringLiteral("CertificateFrame"));
    setFixedSize(PageWidth, PageHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // Print uses this as the name of the print job; the heading on the page is the separate
    // CertificateTitle label.
    CalibrationCertificate = QStringLiteral("Calibration Certificate");

    QRImage1 = picture(this, "QRImage1", QStringLiteral("certificate-top.png"), {350, 0, 300, 60});
    imgVantrelix = picture(this, "imgVantrelix", QStringLiteral("certificate-mark.png"), {20, 70, 80, 60});
    CertificateTitle = label(this, "CertificateTitle", QStringLiteral("Solvane Vantrelix Calibration Certificate"),
                             {110, 80, 870, 40}, 20, true);
    CertificateTitle->setAlignment(Qt::AlignCenter);

    // Two pairs of caption and value columns. The rightmost values end at 740 + 250 = 990, inside
    // the page width of 1000.
    const int lx = 40, vx = 260, rx = 520, rvx = 740;
    lblInstrType = label(this, "lblInstrType", QStringLiteral("Instrument Model"), {lx, 150, 210, 24}, 12, true, true);
    InstrumentModel = label(this, "InstrumentModel", {}, {vx, 150, 250, 24});
    lblCalBy = label(this, "lblCalBy", QStringLiteral("Calibrated By"), {rx, 150, 210, 24}, 12, true, true);
    CalibratedBy = label(this, "CalibratedBy", {}, {rvx, 150, 250, 24});
    lbl_InstrSerNum = label(this, "lbl_InstrSerNum", QStringLiteral("Serial Number"), {lx, 185, 210, 24}, 12, true, true);
    SerialNumber = label(this, "SerialNumber", {}, {vx, 185, 250, 24});
    lblSystemID = label(this, "lblSystemID", QStringLiteral("VX System ID"), {rx, 185, 210, 24}, 12, true, true);
    VantrelixSystemID = label(this, "VantrelixSystemID", {}, {rvx, 185, 250, 24});
    DateOfCalBumpLabel = label(this, "DateOfCalBumpLabel", QStringLiteral("Date of Calibration"), {lx, 220, 210, 24},
                               12, true, true);
    DateOfCalibration = label(this, "DateOfCalibration", {}, {vx, 220, 250, 24});
    lblDockID = label(this, "lblDockID", QStringLiteral("VX Dock ID"), {rx, 220, 210, 24}, 12, true, true);
    DockID = label(this, "DockID", {}, {rvx, 220, 250, 24});

    // Left edges of the six table columns, shared by headings and rows. With a width of 160 the
    // second column ends at 190 + 160 = 350, just where the third begins, so cw cannot grow
    // without moving the edges.
    const std::array<int, 6> cx{20, 190, 350, 510, 670, 830};
    const int cw = 160;
    lbl_InstalledSensors = label(this, "lbl_InstalledSensors", QStringLiteral("Installed Sensors"), {cx[0], 280, cw, 24}, 12, true, true);
    lbl_SerialNumber = label(this, "lbl_SerialNumber", QStringLiteral("Serial Number"), {cx[1], 280, cw, 24}, 12, true, true);
    lbl_CalibratedFrom = label(this, "lbl_CalibratedFrom", QStringLiteral("Calibrated From"), {cx[2], 280, cw, 24}, 12, true, true);
    lbl_CalibratedTo = label(this, "lbl_CalibratedTo", QStringLiteral("Calibrated To"), {cx[3], 280, cw, 24}, 12, true, true);
    lbl_SensorSpanReserve = label(this, "lbl_SensorSpanReserve", QStringLiteral("Sensor Span Reserve"), {cx[4], 280, cw, 24}, 12, true, true);
    lbl_CalibrationGasLotNum = label(this, "lbl_CalibrationGasLotNum", QStringLiteral("Calibration Gas Lot #"), {cx[5], 280, cw, 24}, 12, true, true);
    for (int i = 0; i < 4; ++i) {
        // Rows start at 312, 340, 368 and 396; the last ends at 420, clear of the line of text at
        // 440.
        const int y = 312 + i * 28;
        // Numbers the object names from 1, so index 0 gives "SensorName1". The temporary byte
        // array lives until the label call returns, and by then label has copied the name.
        const auto name = [i](const char *base) { return QByteArray(base) + QByteArray::number(i + 1); };
        SensorName[i] = label(this, name("SensorName").constData(), {}, {cx[0], y, cw, 24});
        SensorSerial[i] = label(this, name("SensorSerial").constData(), {}, {cx[1], y, cw, 24});
        SensorCalFrom[i] = label(this, name("SensorCalFrom").constData(), {}, {cx[2], y, cw, 24});
        CalibratedTo[i] = label(this, name("CalibratedTo").constData(), {}, {cx[3], y, cw, 24});
        SpanReserve[i] = label(this, name("SpanReserve").constData(), {}, {cx[4], y, cw, 24});
        CalGasLot[i] = label(this, name("CalGasLot").constData(), {}, {cx[5], y, cw, 24});
    }
    lblO2NitrogenCal = label(this, "lblO2NitrogenCal", {}, {20, 440, 960, 28}, 14, true, false, "Courier New");

    DateTime = label(this, "DateTime", {}, {40, 620, 300, 24});
    QRShape1 = new QFrame(this);
    QRShape1->setObjectName(QStringLiteral("QRShape1"));
    QRShape1->setFrameShape(QFrame::HLine);
    QRShape1->setGeometry(40, 648, 300, 3);
    lblCertIssueDate = label(this, "lblCertIssueDate", QStringLiteral("Certificate Issue Date"), {40, 655, 300, 24});
    lblIssuedBy = label(this, "lblIssuedBy", QStringLiteral("Issued By"), {420, 655, 250, 24});
    lblTitle = label(this, "lblTitle", QStringLiteral("Title"), {700, 655, 250, 24});
    // An explicit hide keeps the frame out of sight when its parent is shown; Print needs the
    // labels' geometry and contents, not their visibility.
    hide();
}

bool TfraPrintCertificate::Print(QPrinter &Printer)
{
    // Filled at each print, so the issue date is the day of printing in the locale's short form.
    DateTime->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    Printer.setDocName(CalibrationCertificate);
    // 12.7 mm is half an inch, so landscape Letter keeps 10 by 7.5 inches, the shape of the frame.
    // It is set before painting begins because the viewport read below depends on it.
    Printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                                      QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&Printer))
        return false;
    const QRect page = painter.viewport();
    // At 600 dots per inch the page is about 6000 by 4500 pixels, and both ratios are 6. The
    // smaller one is used so that a page of another shape still holds the whole frame undistorted.
    const double scale = std::min(double(page.width()) / PageWidth, double(page.height()) / PageHeight);
    painter.scale(scale, scale);
    // Drawn label by label, so the page keeps its text as text.
    for (const QLabel *l : findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (!l->pixmap().isNull()) {
            painter.drawPixmap(l->geometry(), l->pixmap());
            continue;
        }
        if (l->text().isEmpty())
            continue;
        // Sizes in points on a page of 100 units per inch.
        QFont font = l->font();
        // A 12 point font becomes 12 * 100 / 72 = 16.7, rounded to 17 units, which the painter's
        // scale then enlarges. A size in points would already follow the printer's resolution and
        // be scaled a second time.
        font.setPixelSize(qRound(font.pointSizeF() * 100 / 72));
        painter.setFont(font);
        painter.drawText(l->geometry(), int(l->alignment()), l->text());
    }
    // The rule is a plain QFrame, so the search for labels does not find it and it is drawn here.
    const QRect line = QRShape1->geometry();
    painter.drawLine(line.left(), line.center().y(), line.right(), line.center().y());
    return painter.end();
}
