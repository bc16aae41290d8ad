/*
 * Builds the tree that filters the tests by championship and track or by period, and turns the
 * clicked node into the CDBSelection settings. Fill reads those settings to remember the matching
 * node; ApplySelection goes the other way. Both rely on node ids that carry kind flags in the low
 * ten bits and, for championships and tracks, the database code above them. A click passes through
 * OnClick, which applies the choice, saves it and then emits selectionChanged.
 */
#include "analysis/run_manager/qel_gc_selection.h"

#include <exception>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/xsuperlistctrl/qel_gcimages.h"
#include "analysis/core/dbselection.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

// Links a tree node to a period of CDBSelection; Fill matches the entries by period,
// ApplySelection by node id.
struct PeriodNode {
    const char* text;
    int id;
    int period;
};
// In the order the tree shows them.
constexpr PeriodNode kPeriods[] = {
    {"Past Year", CQEL_GC_Selection::kPastYear, CDBSelection::kPastYear},
    {"Past 3 Months", CQEL_GC_Selection::kPast3Months, CDBSelection::kPast3Months},
    {"Past Month", CQEL_GC_Selection::kPastMonth, CDBSelection::kPastMonth},
    {"Past Week", CQEL_GC_Selection::kPastWeek, CDBSelection::kPastWeek},
    {"Yesterday", CQEL_GC_Selection::kYesterday, CDBSelection::kYesterday},
    {"Today", CQEL_GC_Selection::kToday, CDBSelection::kToday},
};

NameTableList ReadNames(CRSDbNameTable& table)
{
    NameTableList out;
    NameTableRow row;
    for (int found = table.Find(&row, kFindFirst); found > 0; found = table.Find(&row, kFindNext))
        out.emplace_back(row.code, row.name);
    table.CloseIfOpen();
    return out;
}

}  // namespace

CQEL_GC_Selection::CQEL_GC_Selection(QWidget* parent) : CQEL_GCBase(parent)
{
    SetDragEnabled(false);
}

void CQEL_GC_Selection::InitColumns()
{
    root_ = nullptr;
    style_ = 0;
    SetClickedItem(nullptr);
    InsertColumn(0, QString(), Qt::AlignLeft, 200);
}

CTreeItem* CQEL_GC_Selection::AddNode(CTreeItem* parent, const std::string& text, int id, int kind)
{
    auto info = std::make_unique<CItemInfo>();
    info->SetText(text);
    info->SetId(id);
    info->SetKind(kind);
    return parent ? InsertItem(parent, std::move(info)) : InsertRootItem(std::move(info));
}

int CQEL_GC_Selection::NodeId(const CTreeItem* node) const
{
    // The 0 for a missing node has no flag set, so ApplySelection returns false for it.
    return node && node->GetItemInfo() ? node->GetItemInfo()->GetId() : 0;
}

void CQEL_GC_Selection::Fill(void* database, void* document)
{
    SetFillArguments(database, document);
    style_ = CDBSelection::GetStyle();
    const int period = CDBSelection::GetPeriod();
    int championship = -1, track = -1;
    if (style_ == CDBSelection::kStyleChampTrack) {
        championship = CDBSelection::GetChampionship();
        track = CDBSelection::GetTrack();
    }
    root_ = AddNode(nullptr, "Show all", kShowAll, kKindFixed);
    SetClickedItem(root_);
    // For a championship and track filter the choice starts here, unless -2 stands for "Show all".
    // A closer match below replaces it; a stored pair without tests leaves it here.
    CTreeItem* champTrack = AddNode(root_, "Championship/Track", kChampTrack, kKindFixed);
    if (style_ == CDBSelection::kStyleChampTrack && championship != -2 && track != -2)
        SetClickedItem(champTrack);

    auto* db = static_cast<CQELGestioneDBProvePelmora*>(database);
    fillFailure_.clear();
    if (db && db->m_pRsCampionati && db->m_pRsPiste && db->m_pRsProve) {
        // The database's boxes wait until the tree is whole (TellFillFailure).
        fillFailure_ = pelmora::HoldDatabaseFailure("opening", db, [&] {
            const NameTableList championships = ReadNames(*db->m_pRsCampionati);
            const NameTableList tracks = ReadNames(*db->m_pRsPiste);
            for (const auto& [champCode, champName] : championships) {
                // With code 3 the id is 3072 plus the flags, and id / 1024 gives 3 back. The node
                // is added before its tracks are known, as they need a parent.
                CTreeItem* champNode = AddNode(champTrack, pelmora::Cp1252ToUtf8(champName),
                                               champCode * 1024 + kChampionship, kKindChampionship);
                bool any = false;
                for (const auto& [trackCode, trackName] : tracks) {
                    CRSDbProve::tagPROVA_DB probe;
                    probe.CODICE_PISTA = trackCode;
                    probe.CODICE_CAMPIONATO = champCode;
                    const bool hasTests = db->m_pRsProve->Find(&probe, CRSDbProve::kFindByTrackAndChampionship) > 0;
                    // Closed before the `continue`, so the table is closed whether or not a test
                    // was found.
                    db->m_pRsProve->CloseIfOpen();
                    if (!hasTests)
                        continue;
                    any = true;
                    CTreeItem* trackNode = AddNode(champNode, pelmora::Cp1252ToUtf8(trackName),
                                                   trackCode * 1024 + kTrack, kKindTrack);
                    // Both codes must match, as a track can stand under several championships.
                    if (trackCode == track && champCode == championship)
                        SetClickedItem(trackNode);
                }
                // A championship without tests is taken out again. It cannot be the remembered
                // node, because that is set only in the branch below.
                if (!any)
                    RemoveItem(champNode);
                else if (track == -1 && champCode == championship)
                    SetClickedItem(champNode);
            }
        });
    }

    // This part needs no database, so it is filled even when `database` is null.
    CTreeItem* historical = AddNode(root_, "Historical", kHistorical, kKindFixed);
    if (style_ == CDBSelection::kStylePeriod)
        SetClickedItem(historical);
    // When no entry matches the stored period, the choice stays on "Historical".
    for (const PeriodNode& p : kPeriods) {
        CTreeItem* node = AddNode(historical, p.text, p.id, kKindPeriod);
        if (style_ == CDBSelection::kStylePeriod && period == p.period)
            SetClickedItem(node);
    }
}

void CQEL_GC_Selection::TellFillFailure()
{
    static std::string lastSaid;
    pelmora::TellFoundFailureOnce(
        lastSaid,
        fillFailure_.empty()
            ? std::string()
            : "The championships and tracks cannot all be listed: the test database cannot be read.\n\n" + fillFailure_,
        fillFailure_, "CQEL_GC_Selection::Fill");
}

bool CQEL_GC_Selection::ApplySelection()
{
    CTreeItem* node = GetClickedItem();
    int id = NodeId(node);
    // The filter is reset first, so choosing a period or a whole championship leaves no former
    // track behind.
    CDBSelection::SetStyle(CDBSelection::kStyleChampTrack);
    CDBSelection::SetTrack(-1);
    CDBSelection::SetChampionship(-1);
    if (id & kShowAll) {
        CDBSelection::SetTrack(-2);
        CDBSelection::SetChampionship(-2);
        return true;
    }
    if (id & kChampTrack) {
        style_ = CDBSelection::kStyleChampTrack;
        CDBSelection::SetStyle(style_);
        // The whole mask is compared, since a plain & would pass on a single shared bit. Track 7
        // under championship 3 sets 7 from this node, then 3 from its parent, which is why id is
        // replaced.
        if ((id & kTrack) == kTrack) {
            CDBSelection::SetTrack(id / 1024 != 0 ? id / 1024 : -1);
            id = NodeId(GetParentItem(node));
        }
        // An id without a code gives -1, which Fill takes as no particular championship.
        CDBSelection::SetChampionship(id / 1024 != 0 ? id / 1024 : -1);
        return true;
    }
    if (id & kHistorical) {
        style_ = CDBSelection::kStylePeriod;
        CDBSelection::SetStyle(style_);
        // Stays for the "Historical" node itself, which has no entry in kPeriods.
        int period = CDBSelection::kHistorical;
        for (const PeriodNode& p : kPeriods)
            if (p.id == id)
                period = p.period;
        CDBSelection::SetPeriod(period);
        return true;
    }
    return false;
}

int CQEL_GC_Selection::BeforeExpand(CTreeItem* node, int)
{
    // When the parent of the remembered node opens, the node is shown and selected again; a deeper
    // one waits until its own parent opens.
    CTreeItem* remembered = GetClickedItem();
    if (node && remembered && remembered->GetParent() == node)
        RevealAndSelect(remembered);
    return 1;
}

void CQEL_GC_Selection::OnClick(const QPoint& point)
{
    // A click beside every row keeps the remembered node.
    if (SubItemHitTest(point).row < 0)
        return;
    CQEL_GCBase::OnClick(point);
    ApplySelection();
    // The choice is kept at once: a crash later loses nothing.
    CDBSelection::Save();
    // Sent last, so that a directly connected slot finds the new choice already set in
    // CDBSelection.
    emit selectionChanged();
}
