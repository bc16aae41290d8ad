#pragma once
// "Test information setting": a test's name, comments, vehicle, track,
// driver and championship. The four values are chosen from the value tables
// of the test database; a value the test carries but its table lacks is added
// to the table when the dialog opens. The dialog reads the test's two race
// parameter blocks and never writes them: its caller copies the results back.
#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>
#include <QTimer>

#include "common/value_list/valuelistdialog.h"

class CQELGestioneDBProvePelmora;
class CRSDbNameTable;
struct TestPropertiesResult;
struct TestValueCodes;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct PARGAR;
struct PARGAR2;

class CDlg_Properties : public QDialog {
    Q_OBJECT
public:
    // Runs the value-list dialog on a table of the test database and gives
    // what it did. Tests install their own.
    using ValueListRunner =
        std::function<pelmora::ValueListOutcome(CQELGestioneDBProvePelmora& database, const std::string& table)>;
    static void SetValueListRunner(ValueListRunner runner);

    CDlg_Properties(const PARGAR* header, const PARGAR2* header2, QWidget* parent = nullptr);
    // rowCodes: the codes the test's row holds, which give its values (a
    // code the table no longer has falls back on the name in the file).
    CDlg_Properties(const PARGAR* header, const PARGAR2* header2, const TestValueCodes* rowCodes,
                    QWidget* parent = nullptr);
    ~CDlg_Properties() override;

    // Results after OK, Windows-1252.
    std::string NameText() const;
    std::string CommentsText() const;
    std::string VehicleText() const;
    std::string TrackText() const;
    std::string DriverText() const;
    std::string ChampionshipText() const;

    std::int32_t m_championshipCode = -1;
    std::int32_t m_driverCode = -1;
    std::int32_t m_trackCode = -1;
    std::int32_t m_vehicleCode = -1;
    // False when the value could not be looked up in its table (the table
    // cannot be read, or the test's value cannot be added to it) and the
    // user kept it: its code is unknown, so the test keeps the code and the
    // text it has.
    bool m_championshipKnown = true;
    bool m_driverKnown = true;
    bool m_trackKnown = true;
    bool m_vehicleKnown = true;
    // Why a value could not be looked up, as the test database reported it;
    // empty when every one was.
    const std::string& LookUpFailure() const { return m_lookUpFailure; }
    // After OK: whether it changed the test (TestPropertiesResult::changed).
    bool Changed() const { return m_changed; }
    // Everything OK gives the caller.
    void GetResult(TestPropertiesResult& result) const;

    void OnAddModify(int button);

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum Value { kVehicle, kTrack, kDriver, kChampionship, kValueCount };
    struct ValueList {
        QComboBox* combo = nullptr;
        QString text;
        const char* table = nullptr;
        const char* what = nullptr;     // "vehicle", "track", ...
        std::string original;           // the test's own text, Windows-1252
        bool unreadable = false;        // the table could not be read
        bool unknown = false;           // the test's value has no code in the table
        std::int32_t rowCode = -1;      // the code the test's row holds
        // Why the test's name stands for several values of the table, none of
        // which is chosen for the user; empty when it does not.
        std::string severalValues;
    };
    CRSDbNameTable* Table(int value) const;
    void FillList(int value);
    void LookUpOrAdd(int value);
    // The entry that keeps the test's own value when it has no code.
    void AddKeptEntry(int value);
    // Says once which values could not be looked up, and why.
    void ReportLookUpFailures(const std::string& reason);
    void ReadControls();
    void WriteControls();
    void OnNameEdited();
    void OnTimer();

    const PARGAR* m_header = nullptr;
    const PARGAR2* m_header2 = nullptr;
    CQELGestioneDBProvePelmora* m_database = nullptr;
    ValueList m_values[kValueCount];
    QString m_name;
    QString m_comments;
    QLineEdit* m_nameEdit = nullptr;
    QPlainTextEdit* m_commentsEdit = nullptr;
    QPushButton* m_ok = nullptr;
    QTimer m_timer;
    bool m_nameModified = false;
    bool m_commentsModified = false;
    // The texts after their last change, and whether the user is typing in the name.
    QString m_nameSeen;
    QString m_commentsSeen;
    bool m_nameTyped = false;
    bool m_cleaning = false;
    std::string m_lookUpFailure;
    bool m_rowCodesGiven = false;
    bool m_changed = true;
    // The name and the comments as the edits showed them at the opening.
    QString m_nameAtOpen;
    QString m_commentsAtOpen;
};
