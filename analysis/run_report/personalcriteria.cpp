/*
 * Works on trees of criteria in which a parent limits what its sub-criteria may hold. Parents are
 * looked up by id in the list passed in, so that list has to be the tree that contains them. Time
 * windows and code lists flow down through InheritFromParent, run selections through
 * RestrictSelectionToParent; both settle a criterion before its children. The add functions
 * descend the same way, handing each level only the runs its parent holds. CSelectionTrees keeps
 * the editor's two run trees in step with one criterion's selection and tests.
 */
#include "analysis/run_report/personalcriteria.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

bool Holds(const CPersonalCriteria::Codes& codes, std::int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void RemoveAll(CPersonalCriteria::Codes& codes, std::int32_t code) {
    codes.erase(std::remove(codes.begin(), codes.end(), code), codes.end());
}

// Keeps only the codes that `allowed` holds.
void KeepOnly(CPersonalCriteria::Codes& codes, const CPersonalCriteria::Codes& allowed) {
    // The order of the surviving codes is kept; an empty `allowed` empties the list.
    codes.erase(std::remove_if(codes.begin(), codes.end(),
                               [&](std::int32_t c) { return !Holds(allowed, c); }),
                codes.end());
}

// Appends to both outputs in candidate order, so callers pass them empty. Candidates 1, 2, 3
// against a selection of 2 and 9 give missing 1, 3 and present 2.
void Split(const CustomSelectParam& criterion, const CPersonalCriteria::Codes& candidates,
           CPersonalCriteria::Codes& missing, CPersonalCriteria::Codes& present) {
    for (std::int32_t code : candidates) {
        if (Holds(criterion.selection, code))
            present.push_back(code);
        else
            missing.push_back(code);
    }
}

void CollectIds(const CustomSelectList& list, std::set<std::int32_t>& ids) {
    for (const auto& c : list) {
        ids.insert(c.item_id);
        CollectIds(c.children, ids);
    }
}

// Counts the criterion being checked as well when it is in the list, so a unique name gives 1, not
// 0. `trimmed` must already be trimmed, as only the stored names are trimmed here.
int CountName(const CustomSelectList& list, const std::string& trimmed) {
    int n = 0;
    for (const auto& c : list) {
        if (CPersonalCriteria::Trim(c.name) == trimmed)
            ++n;
        n += CountName(c.children, trimmed);
    }
    return n;
}

// The flag and the code list of a restriction kind 1..4.
std::int32_t* Flag(CustomSelectParam& c, int kind) {
    switch (kind) {
    case 1: return &c.champ_ck;
    case 2: return &c.track_ck;
    case 3: return &c.racer_ck;
    default: return &c.vehicle_ck;
    }
}
std::vector<std::int32_t>* Ids(CustomSelectParam& c, int kind) {
    switch (kind) {
    case 1: return &c.champ_id;
    case 2: return &c.track_id;
    case 3: return &c.racer_id;
    default: return &c.vehicle_id;
    }
}

}  // namespace

// The holder and position let a caller erase or insert at that place, not just read the criterion.
// Both go stale once the holding list changes.
bool CPersonalCriteria::LocateCriterion(std::int32_t itemId, CustomSelectList& list, CustomSelectList*& holder,
                                        std::size_t& position) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].item_id == itemId) {
            holder = &list;
            position = i;
            return true;
        }
        if (LocateCriterion(itemId, list[i].children, holder, position))
            return true;
    }
    return false;
}

CustomSelectParam* CPersonalCriteria::FindCriterion(std::int32_t itemId, CustomSelectList& list) {
    CustomSelectList* holder = nullptr;
    std::size_t position = 0;
    return LocateCriterion(itemId, list, holder, position) ? &(*holder)[position] : nullptr;
}

const CustomSelectParam* CPersonalCriteria::FindCriterion(std::int32_t itemId, const CustomSelectList& list) {
    // The cast only lets both overloads share one search: nothing is written, and the result is
    // const again.
    return FindCriterion(itemId, const_cast<CustomSelectList&>(list));
}

const CPersonalCriteria::Codes* CPersonalCriteria::RestrictSelectionToParent(CustomSelectParam& criterion,
                                                                             CustomSelectList& list) {
    if (criterion.child_of == 0)
        return nullptr;
    const CustomSelectParam* parent = FindCriterion(criterion.child_of, list);
    if (!parent)
        return nullptr;
    // With a parent selecting 1, 2 and a criterion selecting 2, 3, only 2 remains. The children
    // follow afterwards because they are cut to this shortened list, which they find through their
    // own child_of.
    KeepOnly(criterion.selection, parent->selection);
    for (auto& child : criterion.children)
        RestrictSelectionToParent(child, list);
    return &parent->selection;
}

void CPersonalCriteria::InheritFromParent(CustomSelectParam& criterion, int kind, CustomSelectList& list) {
    if (kind < 0 || kind > 4 || criterion.child_of == 0)
        return;
    const CustomSelectParam* parent = FindCriterion(criterion.child_of, list);
    if (!parent)
        return;
    if (kind == 0) {
        if (parent->time_ck != 0) {
            if (criterion.time_ck != 0) {
                // Two windows are intersected: 30..60 under a parent of 20..40 becomes 30..40. A
                // criterion without a window takes the parent's bounds whole, since its own were
                // not in force.
                criterion.time_from = std::max(criterion.time_from, parent->time_from);
                criterion.time_to = std::min(criterion.time_to, parent->time_to);
            } else {
                criterion.time_from = parent->time_from;
                criterion.time_to = parent->time_to;
            }
            // Switched on even if it was off, so that the children, handled next, see a window to
            // obey as well.
            criterion.time_ck = 1;
        }
    } else {
        // Flag and Ids take a non-const criterion; the parent is only read through them.
        CustomSelectParam& p = const_cast<CustomSelectParam&>(*parent);
        // A parent without the restriction sets no limit, so the criterion and everything below it
        // stay as they are.
        if (*Flag(p, kind) == 0)
            return;
        *Flag(criterion, kind) = 1;
        // Codes 3, 5, 9 under a parent with 5, 9, 12 become 5, 9. The parent's other codes are not
        // added, so the list can end up empty with its flag on.
        KeepOnly(*Ids(criterion, kind), *Ids(p, kind));
    }
    for (auto& child : criterion.children)
        InheritFromParent(child, kind, list);
}

std::int32_t& CPersonalCriteria::RestrictionFlag(CustomSelectParam& criterion, int kind) {
    return *Flag(criterion, kind);
}

CPersonalCriteria::Codes& CPersonalCriteria::RestrictionCodes(CustomSelectParam& criterion, int kind) {
    return *Ids(criterion, kind);
}

CPersonalCriteria::RestrictionDisplay CPersonalCriteria::ShowRestriction(
    CustomSelectParam& shown, int kind, CustomSelectList& list, const CodeNames& rows,
    const std::map<std::int32_t, std::string>& names) {
    RestrictionDisplay display;
    if (kind < 1 || kind > 4)
        return display;
    // Has to come before the offers are built: the flag and the codes read below are the ones
    // already cut to the parent's.
    InheritFromParent(shown, kind, list);
    CustomSelectParam* parent = shown.child_of != 0 ? FindCriterion(shown.child_of, list) : nullptr;
    Codes offered;
    if (parent && *Flag(*parent, kind) != 0) {
        *Flag(shown, kind) = 1;
        display.inherited = true;
        // Only the parent's codes are offered, so ticking can narrow its restriction but not widen
        // it.
        offered = *Ids(*parent, kind);
    } else {
        for (const auto& row : rows)
            offered.push_back(row.first);
    }
    display.flag = *Flag(shown, kind) != 0;
    const Codes& own = *Ids(shown, kind);
    for (std::int32_t code : offered) {
        const auto name = names.find(code);
        if (name == names.end())
            continue;  // a row deleted since the criterion was made
        // With the flag off nothing is ticked, although the codes stay stored in the criterion and
        // can be ticked again when the flag returns.
        display.offers.push_back({code, name->second, display.flag && Holds(own, code)});
    }
    return display;
}

std::vector<CPersonalCriteria::AddTarget> CPersonalCriteria::BuildAddTargets(const CustomSelectList& list,
                                                                             const Codes& runCodes) {
    std::vector<AddTarget> out;
    for (const auto& c : list) {
        Codes missing, present;
        Split(c, runCodes, missing, present);
        AddTarget t;
        t.name = c.name;
        t.itemId = c.item_id;
        t.canAdd = !missing.empty();
        // Children are offered `present`, not `runCodes`. For runs 1 and 2 and a parent holding
        // only 1, the parent can take 2 and an empty child can take 1; under a parent holding
        // neither, no child can take anything.
        t.children = BuildAddTargets(c.children, present);
        out.push_back(std::move(t));
    }
    return out;
}

namespace {
// Flattens the tree, entering a target before its children.
void FillPermissions(const std::vector<CPersonalCriteria::AddTarget>& targets,
                     std::map<std::int32_t, bool>& out) {
    for (const auto& t : targets) {
        out.emplace(t.itemId, t.canAdd);
        FillPermissions(t.children, out);
    }
}
}  // namespace

std::map<std::int32_t, bool> CPersonalCriteria::BuildDropPermissions(const CustomSelectList& list,
                                                                     const Codes& runCodes) {
    std::map<std::int32_t, bool> out;
    FillPermissions(BuildAddTargets(list, runCodes), out);
    return out;
}

// Narrows the candidates on the way down exactly as BuildAddTargets does, so what is added matches
// what was offered there. A sub-criterion never receives a run its parent lacks: adding 1 and 2
// below a parent that holds 1 adds only 1.
bool CPersonalCriteria::AddToCriterion(std::int32_t itemId, CustomSelectList& list, const Codes& runCodes,
                                       std::int32_t testId) {
    for (auto& c : list) {
        Codes missing, present;
        Split(c, runCodes, missing, present);
        if (c.item_id == itemId) {
            c.selection.insert(c.selection.end(), missing.begin(), missing.end());
            // The test is recorded even when no run was missing, and the result is still true: it
            // tells that the criterion was found, not that it changed.
            if (!Holds(c.tests, testId))
                c.tests.push_back(testId);
            return true;
        }
        if (AddToCriterion(itemId, c.children, present, testId))
            return true;
    }
    return false;
}

bool CPersonalCriteria::RemoveFromCriterion(std::int32_t itemId, CustomSelectList& list, const Codes& runCodes,
                                            std::int32_t testId) {
    CustomSelectParam* c = FindCriterion(itemId, list);
    if (!c)
        return false;
    for (std::int32_t code : runCodes)
        RemoveAll(c->selection, code);
    if (testId != -1)
        RemoveAll(c->tests, testId);
    // Must follow the removal, since the children are cut to what is left here. Dropping 2 from 1,
    // 2, 3 turns a child's 2, 3 into 3.
    for (auto& child : c->children)
        RestrictSelectionToParent(child, list);
    return true;
}

std::int32_t CPersonalCriteria::SmallestFreeId(const CustomSelectList& byCriteria,
                                               const CustomSelectList& bySelection) {
    // Both families share one range of ids, so an id names one criterion across the two trees.
    std::set<std::int32_t> used;
    CollectIds(byCriteria, used);
    CollectIds(bySelection, used);
    // Starts at 1 because a child_of of 0 means no parent. Gaps are filled: with 1, 2 and 4 in use
    // the result is 3.
    std::int32_t id = 1;
    while (used.count(id))
        ++id;
    return id;
}

namespace {

// `prefix` and the first number from 0 on that gives a name none of `taken` has.
std::string FirstFreeName(const std::string& prefix, const std::vector<std::string>& taken) {
    // Ends because `taken` is finite. Names are compared exactly, without trimming; with "A.0" and
    // "A.2" taken, prefix "A." gives "A.1".
    for (int n = 0;; ++n) {
        std::string candidate = prefix + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end())
            return candidate;
    }
}

}  // namespace

std::string CPersonalCriteria::MakeUniqueName(const std::string& parentName,
                                              const std::vector<std::string>& siblings) {
    return FirstFreeName(parentName + ".", siblings);
}

std::string CPersonalCriteria::MakeUniqueTopLevelName(const std::vector<std::string>& topLevel) {
    return FirstFreeName("Criterion # ", topLevel);
}

std::string CPersonalCriteria::CutName(const std::string& typed) {
    // The name must still be Windows-1252 here. In UTF-8 the same byte is the second half of some
    // letters, such as c with cedilla, and the cut would split them.
    const auto cut = typed.find('\xA7');
    return cut == std::string::npos ? typed : typed.substr(0, cut);
}

int CPersonalCriteria::CountCriteria(const CustomSelectList& list) {
    int n = 0;
    for (const auto& c : list)
        n += 1 + CountCriteria(c.children);
    return n;
}

std::string CPersonalCriteria::Trim(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // All-blank text has to leave here, as substr throws when it starts at npos. Otherwise "  ab "
    // has its first letter at 2 and its last at 3, which gives a length of 2.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

int CPersonalCriteria::ValidateNames(const CustomSelectList& list, const CustomSelectList& byCriteria) {
    for (const auto& c : list) {
        const std::string trimmed = Trim(c.name);
        // Two matches are needed because the criterion finds itself in byCriteria. Blank names
        // skip this test, so several of them are reported as empty, not as duplicates.
        if (!trimmed.empty() && CountName(byCriteria, trimmed) >= 2)
            return kNameDuplicate;
        if (trimmed.empty())
            return kNameEmpty;
        // The first problem in tree order ends the check. Children are still compared with the
        // whole family, not just with their own branch.
        if (int r = ValidateNames(c.children, byCriteria); r != kNameOk)
            return r;
    }
    return kNameOk;
}

const char* CPersonalCriteria::NameCheckText(int result) {
    switch (result) {
    case kNameDuplicate: return "Invalid name: two or more criteria have the same name.";
    case kNameEmpty: return "Invalid name: empty criteria name is not allowed.";
    default: return "";
    }
}

// --- the by-selection trees ---------------------------------------------------

namespace {

CSelectionTrees::Tree::iterator FindTest(CSelectionTrees::Tree& tree, std::int32_t code) {
    return std::find_if(tree.begin(), tree.end(), [code](const tagTEST_ENTRY& t) { return t.code == code; });
}

// The target's test item of that code, made at the end when it is missing.
tagTEST_ENTRY& TargetTest(CSelectionTrees::Tree& tree, const tagTEST_ENTRY& source, bool& made) {
    auto found = FindTest(tree, source.code);
    made = found == tree.end();
    if (!made)
        return *found;
    // Starts without runs; the caller must add some, as a tree holds no empty tests. The push may
    // move the tree's items, so older references into this tree are no longer valid.
    tree.push_back({source.code, source.name, {}});
    return tree.back();
}

void AddOnce(CPersonalCriteria::Codes& codes, std::int32_t code) {
    if (!Holds(codes, code))
        codes.push_back(code);
}

}  // namespace

void CSelectionTrees::Clear() {
    m_available.clear();
    m_selected.clear();
}

// For a test with runs 70, 71, 72, an `allowed` of 70, 71 and a selection of 71, run 70 goes to
// available, 71 to selected and 72 to neither. The selection itself is not pruned here, so a
// selected run outside `allowed` is merely not shown.
void CSelectionTrees::Fill(const TestEntryList& entries, CustomSelectParam& criterion, const Codes* allowed) {
    Clear();
    for (const tagTEST_ENTRY& entry : entries) {
        tagTEST_ENTRY available{entry.code, entry.name, {}};
        tagTEST_ENTRY selected{entry.code, entry.name, {}};
        for (const tagRUN_ENTRY& run : entry.runs) {
            if (allowed && !Holds(*allowed, run.code))
                continue;
            if (Holds(criterion.selection, run.code)) {
                selected.runs.push_back(run);
                AddOnce(criterion.tests, entry.code);
            } else {
                available.runs.push_back(run);
            }
        }
        if (!available.runs.empty())
            m_available.push_back(std::move(available));
        if (!selected.runs.empty())
            m_selected.push_back(std::move(selected));
        else
            RemoveAll(criterion.tests, entry.code);
    }
}

// A negative runIndex moves the whole test. Only this criterion's selection and tests are updated;
// its sub-criteria are left to RestrictSelectionToParent.
bool CSelectionTrees::Move(bool add, std::size_t testIndex, int runIndex, CustomSelectParam& criterion) {
    Tree& source = add ? m_available : m_selected;
    Tree& target = add ? m_selected : m_available;
    if (testIndex >= source.size())
        return false;
    tagTEST_ENTRY& from = source[testIndex];
    if (runIndex >= static_cast<int>(from.runs.size()))
        return false;
    bool made = false;
    if (runIndex < 0) {
        tagTEST_ENTRY& to = TargetTest(target, from, made);
        if (add)
            AddOnce(criterion.tests, from.code);
        else
            RemoveAll(criterion.tests, from.code);
        for (const tagRUN_ENTRY& run : from.runs) {
            if (add)
                criterion.selection.push_back(run.code);
            else
                RemoveAll(criterion.selection, run.code);
            to.runs.push_back(run);
        }
        // Last, because `from` refers to the item erased here and its runs are read until then.
        source.erase(source.begin() + static_cast<std::ptrdiff_t>(testIndex));
        return true;
    }
    const tagRUN_ENTRY run = from.runs[static_cast<std::size_t>(runIndex)];
    tagTEST_ENTRY& to = TargetTest(target, from, made);
    // If the test was already in the selected tree, its code was recorded when it got there.
    if (made && add)
        AddOnce(criterion.tests, from.code);
    if (add)
        criterion.selection.push_back(run.code);
    else
        RemoveAll(criterion.selection, run.code);
    to.runs.push_back(run);
    // `to` lives in the other tree, so `from` is still valid here.
    from.runs.erase(from.runs.begin() + runIndex);
    if (from.runs.empty()) {
        // The test leaves the criterion only with its last selected run. Its code is read before
        // the erase below, which ends the life of `from`.
        if (!add)
            RemoveAll(criterion.tests, from.code);
        source.erase(source.begin() + static_cast<std::ptrdiff_t>(testIndex));
    }
    return true;
}
