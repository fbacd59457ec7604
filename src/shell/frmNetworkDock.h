#pragma once

#include "DockListFile.h"
#include "LegacyDockFile.h"
#include "ModalResult.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTcpSocket;
class QTimer;
class QUdpSocket;
class TUpdatingForm;

// One row of the network dock list as the grid shows it.
struct TNetworkDockRow {
    QString Num;
    bool Active = false;
    QString DockIp;
    QString DockType;
    QString DockMode;
    QString DockModel;
    QString DockSerial;
    QString DockAlias;
};

// "Network Dock Form": the list of network docks kept in the table networkdocks. Rows are loaded
// when the window is shown and written back whole on Save; Autodetect merges the docks found on the
// network. Grid rows are counted as the window counts them: row 0 is the header, data from row 1.
class TNetworkDockForm : public QDialog {
    Q_OBJECT
public:
    explicit TNetworkDockForm(QWidget *Owner = nullptr);
    ~TNetworkDockForm() override;

    // Controls.
    QMenuBar *MainMenu1;
    QMenu *mnuFile;
    QAction *mnuExit;
    QMenu *mnuOptions;
    QAction *mnuClearDockList;
    QFrame *Bevel1;
    QFrame *pnlTop;
    QTableWidget *AdvStringGrid1;
    QFrame *pnlBottom;
    QPushButton *btnCancel;
    QPushButton *btnAutodetect;
    QPushButton *btnEdit;
    QPushButton *btnAdd;
    QPushButton *btnDelete;
    QPushButton *btnAllLive;
    QPushButton *btnAllListening;
    QPushButton *btnSave;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel[2];

    // Index of the grid row the next added dock fills; 1 while the list is empty.
    int NextRowToAdd = 1;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void FormResize();
    void AdvStringGrid1Resize();
    void AdvStringGrid1DblClickCell(int ARow, int ACol);
    void btnCancelClick();
    void btnEditClick();
    void btnAddClick();
    void btnDeleteClick();
    void btnAllLiveClick();
    void btnAllListeningClick();
    void btnSaveClick();
    void mnuExitClick();
    void mnuOptionsClick();
    void mnuClearDockListClick();

    // Grid routines.
    void SetHeaders();
    void SetColumnWidths();
    void StretchColumnWidths();
    void SetBestFormHieght();
    int GetTheSingleSelectedRow() const;
    int GetRowofDockIpAlreadyintheGrid(const QString &DockIp) const;
    int GetRowofDockSerialNumberAlreadyintheGrid(const QString &DockSerial) const;
    void UpdateGridFromDatabase();
    // False when the table could not be rewritten; it then holds the rows it held before.
    bool SaveTableToDatabase();
    void LocalDebugString(const QString &) {}

    // Rows including the header row, as the window counts them (at least 2).
    int GridRowCount() const;
    void SetGridRowCount(int Count);
    bool ListIsEmpty() const { return NextRowToAdd <= 1; }
    QString Cell(int ACol, int ARow) const;
    void SetCell(int ACol, int ARow, const QString &Text);
    bool RowChecked(int ARow) const;
    bool RowHasCheckBox(int ARow) const;
    void SetRowChecked(int ARow, bool Checked);
    TNetworkDockRow GridRow(int ARow) const;
    void SetGridRow(int ARow, const TNetworkDockRow &Row);
    // The grid row the next dock goes into: the grid grows by one unless the list is empty.
    int MakeRoomForNextRow();
    // Empties the grid: header and one blank row, NextRowToAdd 1.
    void ResetGrid();
    // Paints the non-empty cells in the alternating row colours.
    void PaintCells();
    // Sorts the data rows by a column in the column's style (numeric, check box, text).
    void SortByColumn(int ACol, Qt::SortOrder Order);

    // ---- Dock list import and export (frmNetworkDockFile.cpp) ----
    QAction *mnuExportDockList = nullptr;
    QAction *mnuImportDockList = nullptr;
    // The program's folder: the export file goes there, the legacy dock files sit in its DockSetup.
    QString ProgramFolder;
    // Records written by the last export and read by the last import.
    int DocksExportedCount = 0;
    int DocksImportedCount = 0;

    // Adds "E&xport Dock List" and "&Import Dock List" to the Options menu.
    void CreateDockListFileMenu();
    void mnuExportDockListClick();
    void mnuImportDockListClick();
    bool SaveAsAdvancedTableDataGram();
    TDockRecordSet CreateTheRecordSet() const;
    void PopulateTheRecordSet(TDockRecordSet &RecordSet) const;
    void LoadFromAdvancedTableDataGramOrMdb();
    // False, with the grid as it was, when the file could not be read.
    bool PopulateFromMDB(const QString &FileName);
    void GetLiveDocks(const QList<TLegacyDock> &Docks, const QString &DockType);
    void GetListenDocks(const QList<TLegacyDock> &Docks, const QString &DockType);
    void GetDisabledDocks(const QList<TLegacyDock> &Docks, const QString &DockType);
    // The whole file as a record set; nothing (and a reason) when it is not one of ours.
    std::optional<TDockRecordSet> LoadRecordsetFromFile(const QString &FileName, QString &Error) const;
    void PopulateTheGrid(const TDockRecordSet &RecordSet);
    void AddLegacyDocks(const QList<TLegacyDock> &Docks, bool Active, const QString &DockMode, const QString &DockType);
    void ClearGridForImport();


    // ---- Network dock discovery (frmNetworkDockDiscovery.cpp) ----
    // Where the "ENQ" broadcast and the Digi discovery request go; settings of the program key.
    static QString BroadcastAddressValue() { return QStringLiteral("DockBroadcastAddress"); }
    static QString DigiDiscoveryAddressValue() { return QStringLiteral("DigiDiscoveryAddress"); }
    static constexpr quint16 EnqReplyPort = 6457;
    static constexpr quint16 EnqPort = 6458;
    static constexpr quint16 DigiDiscoveryPort = 2362;
    static constexpr quint16 DigiCommandPort = 5000;

    QStringList EnqReplyList;
    qint32 Last_Dock_Serial = 0;
    QString Last_Dock_Model = QStringLiteral("Unknown");
    QByteArray DigiReplyBuffer;
    QString ProbeCommMode = QStringLiteral("UNKNOWN");
    TUpdatingForm *UpdatingForm = nullptr;
    QUdpSocket *WhiznetBroadcastListeningSocket1 = nullptr;
    QUdpSocket *WhiznetBroadcastSocket1 = nullptr;
    QUdpSocket *DigiDiscoverySocket1 = nullptr;
    QTcpSocket *WSocket1a = nullptr;
    QTimer *tmrCommandTimedOut = nullptr;

    void btnAutodetectClick();
    void CreateRunTimeSockets();
    void QueryWhiznetVantrelix();
    void WhiznetBroadcastListeningSocket1DataAvailable();
    void ProcessWiznetUpdates(const QStringList &Entries);
    void QueryDigi(QStringList &Addresses);
    void ProcessDigiUpdates(QStringList &Addresses);
    void UpdateDigiSerialNumbers(const QStringList &Addresses);
    void ValidateDigiAndGetSerial(const QString &DockIp);
    void ExecuteCommand(const QString &Command);
    void WSocket1aSessionConnected();
    void WSocket1aSessionClosed();
    void WSocket1aDataAvailable();
    void OnDigiControlData();
    void DecideHowToProcess(const QByteArray &Frame);
    void InterpretIDD(const QByteArray &Payload);
    void AddNewRowToGrid(const QString &DockType, const QString &DockIp, const QString &DockSerial);
    void ModifyRowInGridSolv(int ARow, const QString &DockIp, const QString &DockSerial);
    void tmrCommandTimedOutTimer();
    static QString DiscoveryEntryIp(const QString &Entry);
    static QString DiscoveryEntrySerial(const QString &Entry);

protected:
    void showEvent(QShowEvent *event) override;
    // Every way out (Save, Cancel, Exit, the frame's close) passes here.
    void done(int result) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowEditForm(bool Adding, int ARow);
    void SetButtonsEnabled(bool Enabled);
    void PlaceUpdatingForm();
    bool StartEnqListener();
    QString SettingOr(const QString &Name, const QString &Default) const;

    // "ENQ" replies are taken only while Autodetect waits for them, a bounded number per sender.
    bool m_collectingEnqReplies = false;
    QHash<QString, int> m_enqRepliesBySender;

    // Identity request state.
    bool m_connected = false;
    bool m_closed = false;
    bool m_replyReceived = false;
    bool m_identityDone = false;
    bool m_commandTimedOut = false;
    int m_commandTicks = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

extern TNetworkDockForm *NetworkDockForm;
