#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QFrame;
class QPrinter;

// The calibration or bump certificate of one tested instrument: a hidden page-sized frame whose
// labels the dock page fills, printed as it is laid out.
class TfraPrintCertificate : public QWidget {
    Q_OBJECT

public:
    explicit TfraPrintCertificate(QWidget *Owner = nullptr);

    // The report title the printer is given ("Calibration Certificate" or "Bump Certificate").
    QString CalibrationCertificate;

    QLabel *CertificateTitle, *QRImage1, *imgVantrelix;
    QLabel *lblInstrType, *lblCalBy, *lbl_InstrSerNum, *lblSystemID, *DateOfCalBumpLabel, *lblDockID;
    QLabel *lblCertIssueDate, *DateTime, *lblIssuedBy, *lblTitle;
    QFrame *QRShape1;
    QLabel *InstrumentModel, *CalibratedBy, *SerialNumber, *VantrelixSystemID, *DateOfCalibration, *DockID;
    QLabel *lbl_InstalledSensors, *lbl_SerialNumber, *lbl_CalibratedFrom, *lbl_CalibratedTo, *lbl_SensorSpanReserve,
        *lbl_CalibrationGasLotNum;
    std::array<QLabel *, 4> SensorName{}, SensorSerial{}, SensorCalFrom{}, CalibratedTo{}, SpanReserve{}, CalGasLot{};
    QLabel *lblO2NitrogenCal;

    // Lays the certificate out on the printer's page and prints it; false when nothing could be drawn.
    bool Print(QPrinter &Printer);

    // The printer certificates go to: the system's default printer, or none. Tests print to a file.
    static std::function<std::unique_ptr<QPrinter>()> CertificatePrinter;
    static std::unique_ptr<QPrinter> DefaultPrinter();
};
