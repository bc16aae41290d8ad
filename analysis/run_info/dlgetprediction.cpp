/*
 * Lets the user pick which stored run the ET prediction compares with, delete stored references,
 * and save a loaded run as a new one. Two lists drive it: good runs come from the document and
 * carry their slot and run index, references come from m_prediction and carry the engine's name.
 * The constructor fills both and starts a timer that keeps the buttons in step with the selection.
 * The use, delete and save handlers act on m_prediction or the run first and then refill the
 * reference list and its label, so what is shown is read back from the engine.
 */
#include "analysis/run_info/dlgetprediction.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "_common_code/xwinapp/qelguiutility.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/run_info/rundialog.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

// Packs a slot and a run index into one integer: slot 2, run 7 is stored as 200007, and dividing
// gives 2 with remainder 7. This holds while run indexes stay below 100000.
constexpr int kSlotFactor = 100000;
constexpr const char* kReloadRuns =
    "Please close ALL opened runs and open them again to complete ET prediction calculation.";

bool SameIgnoringCase(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The engine names references in Windows-1252, the list shows UTF-8: each
// entry keeps the engine's name as its data, so Use and Delete pass on the
// very name the engine listed.
QString Shown(const std::string& name) { return QString::fromStdString(pelmora::Cp1252ToUtf8(name)); }

// Returns the engine's bytes untouched by the conversion for display. It fits entries of the
// reference list; entries of the good runs list hold a number in the same role.
std::string EngineName(const QListWidgetItem& item) { return item.data(Qt::UserRole).toByteArray().toStdString(); }

}  // namespace

CDlgETprediction::CDlgETprediction(CPelmoraDoc* document, QWidget* parent) : QDialog(parent), m_document(document)
{
    setObjectName(QStringLiteral("178"));
    setWindowTitle(QStringLiteral("ET prediction settings"));
    m_goodRuns = new QListWidget(this);
    m_goodRuns->setObjectName(QStringLiteral("1004"));
    m_references = new QListWidget(this);
    m_references->setObjectName(QStringLiteral("1675"));
    m_save = new QPushButton(QStringLiteral("Save this run as reference"), this);
    m_save->setObjectName(QStringLiteral("1673"));
    m_delete = new QPushButton(QStringLiteral("Delete stored reference"), this);
    m_delete->setObjectName(QStringLiteral("1677"));
    m_use = new QPushButton(QStringLiteral("Use this run as reference"), this);
    m_use->setObjectName(QStringLiteral("1674"));
    m_referenceLabel = new QLabel(this);
    m_referenceLabel->setTextFormat(Qt::PlainText);  // a reference file's name as it is
    m_referenceLabel->setObjectName(QStringLiteral("1676"));
    m_referenceLabel->setFrameShape(QFrame::Panel);
    m_referenceLabel->setFrameShadow(QFrame::Sunken);
    m_referenceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_referenceLabel->setMinimumHeight(56);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    // A dialog's push buttons would otherwise take over the Enter key when focused, and Enter
    // could then save or delete. This leaves it to OK.
    for (QPushButton* b : {m_save, m_delete, m_use})
        b->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_save, &QPushButton::clicked, this, &CDlgETprediction::OnSaveReference);
    connect(m_delete, &QPushButton::clicked, this, &CDlgETprediction::OnDeleteReference);
    connect(m_use, &QPushButton::clicked, this, &CDlgETprediction::OnUseReference);

    auto* left = new QVBoxLayout();
    left->addWidget(new QLabel(QStringLiteral("Good runs now loaded:"), this));
    left->addWidget(m_goodRuns, 1);
    left->addWidget(m_save);
    auto* right = new QVBoxLayout();
    right->addWidget(new QLabel(QStringLiteral("Runs available as reference:"), this));
    right->addWidget(m_references, 1);
    right->addWidget(m_delete);
    right->addWidget(m_use);
    right->addWidget(m_referenceLabel);
    auto* okColumn = new QVBoxLayout();
    okColumn->addStretch();
    okColumn->addWidget(ok);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addLayout(right, 1);
    main->addLayout(okColumn);
    resize(640, 330);

    FillGoodRuns();
    FillReferences();
    ShowReferenceInUse();
    // The timer is single shot and OnTimer starts it again itself. The direct call below sets the
    // buttons at once and begins the cycle.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CDlgETprediction::OnTimer);
    OnTimer();
}

CDlgETprediction::~CDlgETprediction() = default;

void CDlgETprediction::FillGoodRuns()
{
    m_goodRuns->clear();
    if (!m_document)
        return;
    const int length = CRunDialog::ApplicationRunLength();
    for (int slot = 0; slot < CPelmoraDoc::kSlotCount; ++slot) {
        if (!m_document->IsSlotLoaded(slot))
            continue;
        const CQELGestioneDRKdragster* test = m_document->GetTest(slot);
        const int runs = m_document->GetRunCount(slot);
        // The index has to stay within both the run count and the record vector, since the two are
        // separate sources.
        for (int run = 0; run < runs && static_cast<std::size_t>(run) < test->m_runInfo.size(); ++run) {
            const RUNINFO& r = test->m_runInfo[static_cast<std::size_t>(run)];
            if (!m_document->IsRunShown(slot, run))
                continue;
            // A good run has the times of the race length, none of them
            // contradicted by another time of its slip: the times its
            // distance was calibrated to.
            const auto usable = [&r](int feet) { return CQELGestioneDRKdragster::SplitUsable(r, feet); };
            // The 60 and 330 feet times are needed at every race length. Length 2 stops there,
            // length 1 goes on to 660, 1000 and 1320 feet, and other lengths end at 660.
            if (!usable(60) || !usable(330))
                continue;
            if (length != 2 && !usable(660))
                continue;
            if (length == 1 && (!usable(1000) || !usable(1320)))
                continue;
            auto* item = new QListWidgetItem(CRunDialog::FromRecord(pelmora::FieldToString(r.NOME_RUN)));
            // The name is for display and need not be unique; the packed number is what finds the
            // run again on saving.
            item->setData(Qt::UserRole, slot * kSlotFactor + run);
            m_goodRuns->addItem(item);
        }
    }
}

void CDlgETprediction::FillReferences()
{
    std::string inUse;
    m_prediction.GetReferenceName(inUse);
    std::vector<std::string> names;
    m_prediction.ListReferences(&names);
    // Clearing deletes the items, so a pointer to a list item obtained before this call must not
    // be used after it.
    m_references->clear();
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(Shown(name));
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
        m_references->addItem(item);
        // The reference in use is selected again by its exact engine name. If no name matches, the
        // new list is left without a selection from here.
        if (name == inUse)
            m_references->setCurrentRow(m_references->count() - 1);
    }
}

void CDlgETprediction::ShowReferenceInUse()
{
    std::string inUse;
    m_prediction.GetReferenceName(inUse);
    m_referenceText = QStringLiteral("Now using as reference:\n\n") + Shown(inUse);
    m_referenceLabel->setText(m_referenceText);
}

// Polls the selection and the reference in use instead of reacting to list signals, so a button
// may lag behind by about a tenth of a second. The handlers therefore test their conditions again.
void CDlgETprediction::OnTimer()
{
    std::string inUse;
    m_prediction.GetReferenceName(inUse);
    const QListWidgetItem* reference = pelmora::SelectedListItem(m_references);
    m_use->setEnabled(reference != nullptr);
    m_save->setEnabled(pelmora::SelectedListItem(m_goodRuns) != nullptr);
    // Both sides are compared as shown text, the name in use being converted first, so letters
    // outside ASCII match as well.
    m_delete->setEnabled(reference != nullptr && !SameIgnoringCase(reference->text(), QStringLiteral("Default")) &&
                         !SameIgnoringCase(reference->text(), Shown(inUse)));
    // Starting again at the end makes the 100 ms count from when this pass is done, so passes do
    // not pile up.
    m_timer.start(100);
}

void CDlgETprediction::OnUseReference()
{
    const QListWidgetItem* reference = pelmora::SelectedListItem(m_references);
    if (!reference)
        return;
    // The name is taken from the item here, before the refill deletes that item.
    m_prediction.SetReferenceName(EngineName(*reference));
    FillReferences();
    ShowReferenceInUse();
}

void CDlgETprediction::OnDeleteReference()
{
    const QListWidgetItem* reference = pelmora::SelectedListItem(m_references);
    if (!reference)
        return;
    // Both names are copied out now because the refill below deletes the item. The shown name
    // serves comparisons and messages, the engine's name finds the file.
    const QString name = reference->text();
    const std::string engineName = EngineName(*reference);
    // "Default" is what the dialog falls back to when the reference in use is deleted, so it must
    // stay, in whatever case it is written.
    if (SameIgnoringCase(name, QStringLiteral("Default")))
        return;
    std::string inUse;
    m_prediction.GetReferenceName(inUse);
    // The engine is moved to "Default" before the file goes, so it is not left pointing at a
    // deleted reference. The message follows because open runs need reloading after the switch.
    if (SameIgnoringCase(name, Shown(inUse))) {
        m_prediction.SetReferenceName("Default");
        pelmora::ShowMessage(kReloadRuns, pelmora::MessageIcon::Information);
    }
    const std::filesystem::path file = m_prediction.GetReferencePath(engineName);
    std::error_code ec;
    // With an error code the call does not throw. A file that does not exist is no error either:
    // ec stays clear, which the message below uses to tell the two causes apart.
    std::filesystem::remove(file, ec);
    FillReferences();
    ShowReferenceInUse();
    // A reference that is still there after the refill was not deleted.
    bool kept = false;
    // The exact engine name is compared, without ignoring case, to find the very entry that was to
    // be deleted.
    for (int i = 0; i < m_references->count() && !kept; ++i)
        kept = EngineName(*m_references->item(i)) == engineName;
    if (!kept)
        return;
    const std::string folder = file.parent_path().generic_string();
    const std::string what = "The ET prediction reference '" + name.toStdString() + "'";
    // Without an error there was no file under the name the list shows: the
    // real name holds a letter that a reference name cannot keep.
    const std::string text =
        ec ? what + " ('" + file.generic_string() + "') could not be deleted: " +
                 pelmora::SystemErrorReason(ec.value()) +
                 ".\nIt stays stored and listed. Make the folder '" + folder +
                 "' writable for you and delete it again, or delete the file there yourself."
           : what + " could not be deleted: its file name holds a character that reference names cannot keep.\n"
                    "It stays stored and listed. Rename or delete its file in the folder '" + folder + "' yourself.";
    pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
}

void CDlgETprediction::OnSaveReference()
{
    const QListWidgetItem* run = pelmora::SelectedListItem(m_goodRuns);
    if (!run || !m_document)
        return;
    const int data = run->data(Qt::UserRole).toInt();
    const int slot = data / kSlotFactor;
    const int runIndex = data % kSlotFactor;
    CQELGestioneDRKdragster* test = m_document->GetTest(slot);
    // The good runs list is filled when the dialog opens, so the slot and the index are checked
    // against the document again before the record is touched.
    if (!test || !m_document->IsSlotLoaded(slot) || runIndex >= static_cast<int>(test->m_runInfo.size()))
        return;
    // A run whose flag is not 0 needs a clear yes; any other answer ends here with nothing saved.
    if (test->m_runInfo[static_cast<std::size_t>(runIndex)].ET_PREDICTION_FLAG != 0 &&
        pelmora::ShowMessage("It looks like this run is ETprediction capable,\ndo you want to use it as default anyway?",
                             pelmora::MessageIcon::Question, pelmora::ButtonsYesNo) != pelmora::ResultYes)
        return;
    const int length = CRunDialog::ApplicationRunLength();
    // The reference reaches to the last distance a good run was required to have: 1320 feet for
    // length 1, 330 for length 2, otherwise 660.
    const int feet = length == 1 ? 1320 : (length == 2 ? 330 : 660);
    // Saving a reference does not change the one in use.
    std::string inUse;
    // The name is read before saving and set again afterwards, whether or not the save worked.
    m_prediction.GetReferenceName(inUse);
    const int saved = test->SaveETReference(static_cast<std::uint16_t>(runIndex), feet);
    m_prediction.SetReferenceName(inUse);
    // The refill comes before the result is reported, so the list behind the message already shows
    // the new reference if there is one.
    FillReferences();
    ShowReferenceInUse();
    if (saved)
        pelmora::ShowMessage(kReloadRuns, pelmora::MessageIcon::Information);
    else
        pelmora::ShowMessage("The run could not be saved as a reference: it has no distance and speed to "
                             "take the curve from, or its file could not be written.",
                             pelmora::MessageIcon::Error);
}
