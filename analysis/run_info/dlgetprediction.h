#pragma once
// "ET prediction settings": the good runs of the loaded tests, the stored
// references of the ETpred folder and the one in use. A loaded run can be
// saved as a new reference, a stored one chosen or deleted. Predictions are
// computed when a test is loaded, so the user is asked to load the runs again.
#include <QDialog>
#include <QTimer>

#include "_common_code/gestione_drk/utiletprediction.h"

class CPelmoraDoc;
class QLabel;
class QListWidget;
class QPushButton;

class CDlgETprediction : public QDialog {
    Q_OBJECT
public:
    CDlgETprediction(CPelmoraDoc* document, QWidget* parent = nullptr);
    ~CDlgETprediction() override;

    void FillGoodRuns();
    void FillReferences();
    void ShowReferenceInUse();
    void OnUseReference();
    void OnDeleteReference();
    void OnSaveReference();
    void OnTimer();

    QListWidget* GoodRuns() const { return m_goodRuns; }
    QListWidget* References() const { return m_references; }
    QString ReferenceText() const { return m_referenceText; }

private:
    CUtilETprediction m_prediction;
    CPelmoraDoc* m_document = nullptr;
    QListWidget* m_goodRuns = nullptr;
    QListWidget* m_references = nullptr;
    QString m_referenceText;
    QLabel* m_referenceLabel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_use = nullptr;
    QTimer m_timer;
};
