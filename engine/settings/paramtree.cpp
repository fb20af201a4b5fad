/*
 * Keeps settings as trees of items, grouped into numbered sections that copies of a tree share
 * until one of them has to write. Values are read and written at the current set, which the parent
 * item chooses. A lookup by name builds a position index for each section on first use and then
 * asks the sections in ascending id order. Mutable access goes through Detach, which clones a
 * shared section first; access that lets a pointer out also marks the section as leaked, and later
 * copies clone it instead of sharing it. Code that changes the shape of a tree must call
 * ClearItemMap before the next lookup, because the indexes hold pointers to items.
 */
#include "settings/paramtree.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <iostream>
#include <string_view>

#include "base/orvassert.h"
#include "settings/paramaccess.h"

namespace {

// These types keep their value in nValues; for a List the number is an index into its option texts
// in strValues.
bool IsIntType(int32_t t)
{
    return t == ParamType::Int || t == ParamType::Check || t == ParamType::List ||
           t == ParamType::IntList;
}

bool IsTextType(int32_t t)
{
    return t == ParamType::Text || t == ParamType::Text2 || t == ParamType::Text3;
}

// Per-set children hold their values in the list of their type.
bool IsPerSetValueType(int32_t t)
{
    // The test relies on the numeric order of the ParamType constants, so a type given a value
    // between Int and List would count as a per-set type too.
    return t >= ParamType::Int && t <= ParamType::List;
}

// A List child is counted by nValues, which has one choice per set; its strValues are the options
// that the sets share.
size_t PerSetValueCount(const ParamItem& c)
{
    if (c.Type == ParamType::Double) return c.dValues.size();
    if (c.Type == ParamType::Text) return c.strValues.size();
    return c.nValues.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// ParamItem

size_t ParamItem::GetIndex() const
{
    // An item that is not per set has its value at position 0. A per-set item uses the first
    // number of its parent: with Parent->nValues[0] == 2 the element at position 2 is current. A
    // negative choice counts as 0, while one that is too large is passed on, so callers must
    // compare the result with their list size.
    if (Parent == nullptr || Inherit != PARAM_INHERIT_PER_SET) return 0;
    ORV_ASSERT(!Parent->nValues.empty());
    int32_t i = Parent->nValues[0];
    return i < 0 ? 0 : static_cast<size_t>(i);
}

// On false v is left untouched, so a caller can preset its default; the other two getters do the
// same.
bool ParamItem::GetCurIntValue(int& v) const
{
    if (!IsIntType(Type)) return false;
    size_t i = GetIndex();
    if (i >= nValues.size()) return false;
    v = nValues[i];
    return true;
}

bool ParamItem::GetCurDoubleValue(double& v) const
{
    size_t i = GetIndex();
    if (Type == ParamType::Double) {
        if (i >= dValues.size()) return false;
        v = dValues[i];
        return true;
    }
    // An Int is readable as a double without loss, but Check and List values are refused here.
    if (Type == ParamType::Int) {
        if (i >= nValues.size()) return false;
        v = nValues[i];
        return true;
    }
    return false;
}

bool ParamItem::GetCurStrValue(std::string& v) const
{
    size_t i = GetIndex();
    if (IsTextType(Type)) {
        if (i >= strValues.size()) return false;
        v = strValues[i];
        return true;
    }
    if (Type == ParamType::List) {
        if (i >= nValues.size()) return false;
        // A List takes two steps: nValues gives the choice and strValues its text. With nValues
        // {2} and strValues {"a", "b", "c"} the result is "c".
        size_t k = nValues[i] < 0 ? 0 : static_cast<size_t>(nValues[i]);
        if (k >= strValues.size()) return false;
        v = strValues[k];
        return true;
    }
    return false;
}

// The number is stored without a range check, and for a List it is not compared with the number of
// options.
bool ParamItem::SetCurIntValue(int v)
{
    if (!IsIntType(Type)) return false;
    size_t i = GetIndex();
    if (i >= nValues.size()) return false;
    nValues[i] = v;
    return true;
}

bool ParamItem::SetCurDoubleValue(double v)
{
    size_t i = GetIndex();
    if (Type == ParamType::Double) {
        if (i >= dValues.size()) return false;
        dValues[i] = v;
        return true;
    }
    if (Type == ParamType::Int) {
        // NaN would pass both bound tests below and reach the cast, whose result is undefined for
        // it.
        if (i >= nValues.size() || std::isnan(v)) return false;
        // Truncation toward zero; values beyond the integer range saturate.
        int32_t n;
        // The bounds are tested before the cast because converting a double outside the int32_t
        // range is undefined. 3e9 is stored as 2147483647, and -2.9 as -2.
        if (v >= 2147483647.0) n = INT32_MAX;
        else if (v <= -2147483648.0) n = INT32_MIN;
        else n = static_cast<int32_t>(v);
        nValues[i] = n;
        return true;
    }
    return false;
}

bool ParamItem::SetCurStrValue(const std::string& v)
{
    size_t i = GetIndex();
    if (IsTextType(Type)) {
        if (i >= strValues.size()) return false;
        strValues[i] = v;
        return true;
    }
    if (Type == ParamType::List) {
        if (i >= nValues.size()) return false;
        // Writing text to a List renames the option now chosen; it does not look for an option
        // with that text. Sets that chose the same index see the new text as well.
        size_t k = nValues[i] < 0 ? 0 : static_cast<size_t>(nValues[i]);
        if (k >= strValues.size()) return false;
        strValues[k] = v;
        return true;
    }
    return false;
}

// The first sub-item alone decides, so a per-set child that comes after an ordinary one does not
// make the item a set list.
bool ParamItem::IsSetList() const
{
    return Type == ParamType::List && !SubItems.empty() &&
           SubItems.front().Inherit == PARAM_INHERIT_PER_SET;
}

// The names of the sets are in strValues, and a per-set child must have exactly one value for each
// of them. CopySet and RemoveSet rely on this to use one index in all the lists. Children that are
// not per set are skipped.
bool ParamItem::IsSetIntegrity() const
{
    if (!IsSetList()) return false;
    const size_t n = strValues.size();
    for (const ParamItem& c : SubItems) {
        if (c.Inherit != PARAM_INHERIT_PER_SET) continue;
        if (!IsPerSetValueType(c.Type)) {
            std::cout << "IsSetIntegrity" << " Item Type error" << '\n';
            return false;
        }
        size_t count = PerSetValueCount(c);
        if (count != n) {
            std::cout << "IsSetIntegrity" << Desc << " child size : " << count << " set size "
                      << n << '\n';
            return false;
        }
    }
    return true;
}

// Appends a set whose values equal those of the set at index; the current choice stays. The
// integrity test comes first, so an index valid for strValues is valid for the per-set children
// too. newName is not compared with the names already there.
bool ParamItem::CopySet(uint64_t index, const std::string& newName)
{
    if (!IsSetList() || !IsSetIntegrity()) return false;
    if (index >= strValues.size()) return false;
    strValues.push_back(newName);
    for (ParamItem& c : SubItems) {
        if (c.Inherit != PARAM_INHERIT_PER_SET || !IsPerSetValueType(c.Type)) continue;
        if (c.Type == ParamType::Double) {
            double v = c.dValues[index];
            c.dValues.push_back(v);
        } else if (c.Type == ParamType::Text) {
            std::string v = c.strValues[index];
            c.strValues.push_back(std::move(v));
        } else {
            // For a List child the copied number is the option index; its option texts are shared
            // by the sets and do not grow.
            int32_t v = c.nValues[index];
            c.nValues.push_back(v);
        }
    }
    return true;
}

bool ParamItem::CopySet(const std::string& srcName, const std::string& newName)
{
    // The first set with this name is the source when several share it.
    for (size_t i = 0; i < strValues.size(); ++i)
        if (strValues[i] == srcName) return CopySet(static_cast<uint64_t>(i), newName);
    return false;
}

bool ParamItem::RemoveSet(int32_t index)
{
    if (!IsSetList()) return false;
    // The checks come before the first erase, so a refused call changes nothing. The last
    // remaining set is never removed, and the negative test must precede the cast to size_t. The
    // current choice in nValues is not adjusted.
    if (!IsSetIntegrity() || index < 0 || strValues.size() < 2 ||
        static_cast<size_t>(index) >= strValues.size())
        return false;
    strValues.erase(strValues.begin() + index);
    for (ParamItem& c : SubItems) {
        if (c.Inherit != PARAM_INHERIT_PER_SET || !IsPerSetValueType(c.Type)) continue;
        if (c.Type == ParamType::Double) c.dValues.erase(c.dValues.begin() + index);
        else if (c.Type == ParamType::Text) c.strValues.erase(c.strValues.begin() + index);
        else c.nValues.erase(c.nValues.begin() + index);
    }
    return true;
}

// Sub-items are held by value, so their address, and with it the Parent that their own children
// need, changes when an item is copied. This sets the link for all descendants but leaves the
// Parent of this item to the caller.
void ParamItem::UpdateParent()
{
    for (ParamItem& c : SubItems) {
        c.Parent = this;
        c.UpdateParent();
    }
}

// Searches depth first, starting with the item itself, so the first namesake in pre-order is
// found, as in the name index.
const ParamItem* ParamItem::GetItem(const std::string& name) const
{
    if (Desc == name) return this;
    for (const ParamItem& c : SubItems)
        if (const ParamItem* r = c.GetItem(name)) return r;
    return nullptr;
}

ParamItem* ParamItem::GetItem(const std::string& name)
{
    return const_cast<ParamItem*>(static_cast<const ParamItem*>(this)->GetItem(name));
}

// The search starts at the item itself, so a Tab returns itself; null means that no Tab lies on
// the way to the root.
const ParamItem* ParamItem::GetParentTab() const
{
    for (const ParamItem* p = this; p; p = p->Parent)
        if (p->Type == ParamType::Tab) return p;
    return nullptr;
}

ParamItem* ParamItem::GetParentTab()
{
    return const_cast<ParamItem*>(static_cast<const ParamItem*>(this)->GetParentTab());
}

// ---------------------------------------------------------------------------
// Name indexes
//
// Every section keeps its own index: the pre-order position of each Desc
// (shared by all clones of an unchanged section, since a clone has the same
// shape) and the items of this copy in pre-order. A tree looks a name up in
// its sections in ascending id order, so the first item in pre-order wins.

namespace {

struct NamePositions {
    std::map<std::string, uint32_t> pos;                  // first position of each Desc
    std::vector<std::pair<uint32_t, std::string>> dups;   // later namesakes in the section
};

void CollectNames(const ParamItem& item, uint32_t& pos, NamePositions& np)
{
    // An item without a name still takes a position, which keeps the numbers in step with
    // CollectItems. The names A, B, A give pos A=0 and B=1, and dups holds (2, A).
    const uint32_t mine = pos++;
    if (!item.Desc.empty() && !np.pos.emplace(item.Desc, mine).second)
        np.dups.emplace_back(mine, item.Desc);
    for (const ParamItem& c : item.SubItems) CollectNames(c, pos, np);
}

// Must visit items in the same order as CollectNames, because a position found there is used as an
// index into this list.
void CollectItems(ParamItem& item, std::vector<ParamItem*>& out)
{
    out.push_back(&item);
    for (ParamItem& c : item.SubItems) CollectItems(c, out);
}

}  // namespace

struct CParamSections::SectionData {
    ParamItem item;
    std::mutex mutex;
    std::atomic<bool> built{false};
    std::shared_ptr<const NamePositions> names;
    // Plain pointers into item, so adding or removing sub-items makes them stale until ResetIndex.
    // They belong to this copy alone, unlike names.
    std::vector<ParamItem*> items;

    // Builds the index once; safe when several trees sharing the section
    // look names up from several threads.
    void EnsureIndex()
    {
        // Acquire pairs with the release store at the end: a thread that sees built as true also
        // sees finished names and items, without taking the lock.
        if (built.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> lock(mutex);
        // Another thread may have built the index while this one waited for the lock.
        if (built.load(std::memory_order_relaxed)) return;
        // A clone may arrive with names already shared from its source; then only the pointers
        // have to be collected.
        if (!names) {
            auto np = std::make_shared<NamePositions>();
            uint32_t pos = 0;
            CollectNames(item, pos, *np);
            names = std::move(np);
        }
        items.clear();
        CollectItems(item, items);
        built.store(true, std::memory_order_release);
    }
    ParamItem* Find(const std::string& name)
    {
        EnsureIndex();
        auto it = names->pos.find(name);
        if (it == names->pos.end() || it->second >= items.size()) return nullptr;
        return items[it->second];
    }
    // Forgets the index; only for a section no other tree shares.
    void ResetIndex()
    {
        // Drops only this section's hold on the table; clones that share it keep theirs.
        names.reset();
        items.clear();
        built.store(false, std::memory_order_release);
    }
};

namespace {

// Duplicate-name lines of a tree and the section name tables they were made
// from; a copy whose sections have the same tables shares them.
struct DupReport {
    std::string text;
    // Holding the tables keeps them alive, so equal pointers do mean the same table and not a new
    // one at a reused address.
    std::vector<std::shared_ptr<const NamePositions>> names;
};

}  // namespace

struct ParamTree::Index {
    std::mutex mutex;
    // Set once the section indexes are built and the duplicate lines are printed. A copied tree
    // can have a dupReport while this is still false: it saves the work but prints the lines
    // itself.
    std::atomic<bool> ready{false};
    std::shared_ptr<const DupReport> dupReport;   // printed on first use
};

// ---------------------------------------------------------------------------
// CParamSections

CParamSections::Slot::Slot(int32_t id, std::shared_ptr<SectionData> p) : data(std::move(p))
{
    // Both entries are built in the slot's own buffers from data->item, so they must be rebuilt
    // whenever data is replaced.
    new (entryBuf) Entry{id, data->item};
    new (centryBuf) ConstEntry{id, data->item};
}

CParamSections::Slot::~Slot()
{
    // Objects made by placement new are not destroyed with their buffer, so their destructors are
    // called by hand.
    entry().~Entry();
    std::launder(reinterpret_cast<ConstEntry*>(centryBuf))->~ConstEntry();
}

// Has to follow every replacement of data, or the entries would still belong to the previous
// section.
void CParamSections::Slot::Rebind(int32_t id)
{
    entry().~Entry();
    std::launder(reinterpret_cast<ConstEntry*>(centryBuf))->~ConstEntry();
    new (entryBuf) Entry{id, data->item};
    new (centryBuf) ConstEntry{id, data->item};
}

CParamSections::Entry& CParamSections::iterator::operator*() const
{
    Slot& s = m_it->second;
    // Going through a mutable iterator counts as letting the item out, even if the caller only
    // reads. Detach may rebuild the entries, so entry() is taken after it.
    m_c->Detach(s, m_it->first, true);
    return s.entry();
}

namespace {

using SectionPtr = std::shared_ptr<CParamSections::SectionData>;

SectionPtr NewSection()
{
    return std::make_shared<CParamSections::SectionData>();
}

// The slot of `id`, added with a new empty section when missing.
template <class Map>
typename Map::iterator FindOrAddSlot(Map& map, int32_t id)
{
    auto it = map.find(id);
    if (it == map.end())
        it = map.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                         std::forward_as_tuple(id, NewSection()))
                 .first;
    return it;
}

// A clone of a section. keepNames: the source has not changed shape since
// its index was built, so the clone shares its name positions.
SectionPtr CloneSection(CParamSections::SectionData& src, bool keepNames)
{
    auto p = NewSection();
    p->item = src.item;
    // The links are set again so that the children point into the clone and not into the source.
    p->item.Parent = nullptr;
    p->item.UpdateParent();
    // Names are taken only from a finished index; otherwise the clone builds its own on first
    // lookup. The item pointers are never taken over, as they point into the source.
    if (keepNames && src.built.load(std::memory_order_acquire)) p->names = src.names;
    return p;
}

}  // namespace

// A section is normally shared by copying its pointer. A leaked one is cloned, because somebody
// may still write through a pointer to it without passing Detach. Its names are not kept, since
// such a writer may have changed its shape.
CParamSections::CParamSections(const CParamSections& o)
{
    for (const auto& kv : o.m_map) {
        const Slot& s = kv.second;
        m_map.emplace(std::piecewise_construct, std::forward_as_tuple(kv.first),
                      std::forward_as_tuple(kv.first, s.leaked ? CloneSection(*s.data, false) : s.data));
    }
}

CParamSections& CParamSections::operator=(const CParamSections& o)
{
    if (this == &o) return *this;
    // The copy is made in full before the swap, so this object is unchanged if copying throws.
    CParamSections tmp(o);
    m_map.swap(tmp.m_map);
    return *this;
}

CParamSections::CParamSections(CParamSections&& o) noexcept : m_map(std::move(o.m_map))
{
    o.m_map.clear();
}

CParamSections& CParamSections::operator=(CParamSections&& o) noexcept
{
    if (this != &o) {
        m_map.swap(o.m_map);
        o.m_map.clear();
    }
    return *this;
}

// Gives this tree a section that it alone owns. If trees A and B share section 4 and A detaches
// it, A gets a clone and B keeps the original. Pointers that were taken earlier through A's const
// access then still refer to B's section.
ParamItem& CParamSections::Detach(Slot& s, int32_t id, bool leak)
{
    if (s.data.use_count() > 1) {
        // Shared sections are never leaked, so their shape is unchanged.
        s.data = CloneSection(*s.data, true);
        s.Rebind(id);
    }
    // The mark is only ever set here, not taken back, since there is no telling when the caller
    // drops the pointer.
    if (leak) s.leaked = true;
    return s.data->item;
}

// Never clones, so the item may be shared with other trees and must not be written through a cast.
const ParamItem* CParamSections::Get(int32_t id) const
{
    auto it = m_map.find(id);
    return it == m_map.end() ? nullptr : &it->second.data->item;
}

ParamItem* CParamSections::GetMutable(int32_t id)
{
    auto it = m_map.find(id);
    return it == m_map.end() ? nullptr : &Detach(it->second, id, true);
}

// Unlike GetMutable this does not mark the section as leaked. The caller must drop the pointer
// after the write and must not add, remove or rename items, since later clones may reuse the name
// positions.
ParamItem* CParamSections::GetForWrite(int32_t id)
{
    auto it = m_map.find(id);
    return it == m_map.end() ? nullptr : &Detach(it->second, id, false);
}

ParamItem& CParamSections::operator[](int32_t id)
{
    return Detach(FindOrAddSlot(m_map, id)->second, id, true);
}

ParamItem& CParamSections::CreateForWrite(int32_t id)
{
    return Detach(FindOrAddSlot(m_map, id)->second, id, false);
}

// An existing id is refused and its section left alone. The new section is a deep copy with its
// own parent links.
bool CParamSections::Insert(int32_t id, const ParamItem& section)
{
    if (m_map.count(id)) return false;
    auto p = NewSection();
    p->item = section;
    p->item.Parent = nullptr;
    p->item.UpdateParent();
    m_map.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple(id, p));
    return true;
}

// Follows the copy constructor: the section is shared unless it is leaked, in which case a pointer
// holder could change both trees.
bool CParamSections::InsertShared(int32_t id, const Slot& src)
{
    if (m_map.count(id)) return false;
    m_map.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                  std::forward_as_tuple(id, src.leaked ? CloneSection(*src.data, false) : src.data));
    return true;
}

size_t CParamSections::erase(int32_t id)
{
    return m_map.erase(id);
}

void CParamSections::clear()
{
    m_map.clear();
}

size_t CParamSections::SharedCount() const
{
    size_t n = 0;
    for (const auto& kv : m_map)
        if (kv.second.data.use_count() > 1) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// ParamTree

ParamTree::ParamTree() : m_index(std::make_unique<Index>()) {}

// A copy needs its own Index, because readiness belongs to one tree; only the duplicate report may
// be carried over.
ParamTree::ParamTree(const ParamTree& p) : m_Root(p.m_Root), m_index(std::make_unique<Index>())
{
    ShareDupReport(p);
}

ParamTree& ParamTree::operator=(const ParamTree& p)
{
    ORV_ASSERT(this != &p);
    m_Root = p.m_Root;
    m_index = std::make_unique<Index>();
    ShareDupReport(p);
    return *this;
}

ParamTree::ParamTree(ParamTree&& p) noexcept
    : m_Root(std::move(p.m_Root)), m_index(std::move(p.m_index))
{
    // The source gets a fresh Index so that it stays usable; lookups read m_index without a null
    // test.
    p.m_index = std::make_unique<Index>();
}

ParamTree& ParamTree::operator=(ParamTree&& p) noexcept
{
    if (this != &p) {
        m_Root = std::move(p.m_Root);
        m_index = std::move(p.m_index);
        p.m_index = std::make_unique<Index>();
    }
    return *this;
}

ParamTree::~ParamTree() = default;

void ParamTree::ShareDupReport(const ParamTree& src)
{
    std::shared_ptr<const DupReport> r;
    {
        // Another thread may be storing the report in FindIndexed of the source, so the pointer is
        // copied under that tree's lock.
        std::lock_guard<std::mutex> lock(src.m_index->mutex);
        r = src.m_index->dupReport;
    }
    if (!r || r->names.size() != m_Root.m_map.size()) return;
    size_t i = 0;
    for (const auto& kv : m_Root.m_map) {
        const CParamSections::SectionData& d = *kv.second.data;
        // The report holds only if each section has the very same name table in the same order. A
        // section that was cloned without its names fails this, and the first lookup then makes a
        // new report.
        if (!d.built.load(std::memory_order_acquire) || d.names != r->names[i++]) return;
    }
    m_index->dupReport = std::move(r);
}

void ParamTree::Insert2ItemMap(ParamItem* item, ItemMap& map)
{
    // emplace keeps the entry already present, so the first item of a name stays in the map and
    // later ones are only reported.
    if (!item->Desc.empty()) {
        if (!map.emplace(item->Desc, item).second)
            std::cout << "Error, there are same item in the Param tree:" << item->Desc << '\n';
    }
    for (ParamItem& c : item->SubItems) Insert2ItemMap(&c, map);
}

void ParamTree::Insert2ItemMap(const ParamItem* item, ConstItemMap& map)
{
    if (!item->Desc.empty()) {
        if (!map.emplace(item->Desc, item).second)
            std::cout << "Error, there are same item in the Param tree:" << item->Desc << '\n';
    }
    for (const ParamItem& c : item->SubItems) Insert2ItemMap(&c, map);
}

namespace {

// The lines Insert2ItemMap would print over all sections, in pre-order.
std::string DuplicateReport(const std::vector<const NamePositions*>& secs)
{
    // A line is due for a repeat within a section and for a name that an earlier section already
    // has. With sections {A, B} and {B, C, C} the second one gives B at position 0 and C at
    // position 2.
    std::string out;
    for (size_t k = 0; k < secs.size(); ++k) {
        std::vector<std::pair<uint32_t, const std::string*>> lines;
        for (const auto& d : secs[k]->dups) lines.emplace_back(d.first, &d.second);
        if (k > 0) {
            for (const auto& kv : secs[k]->pos) {
                for (size_t j = 0; j < k; ++j) {
                    if (secs[j]->pos.count(kv.first)) {
                        lines.emplace_back(kv.second, &kv.first);
                        break;
                    }
                }
            }
        }
        // Restores pre-order. Positions within a section are unique, so the string pointers never
        // decide the order.
        std::sort(lines.begin(), lines.end());
        for (const auto& l : lines) out += "Error, there are same item in the Param tree:" + *l.second + "\n";
    }
    return out;
}

}  // namespace

// Const, yet it returns a writable pointer that may lie in a shared section; callers that write
// must pass it through MakeExclusive first.
ParamItem* ParamTree::FindIndexed(const std::string& name) const
{
    Index& ix = *m_index;
    if (!ix.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(ix.mutex);
        if (!ix.ready.load(std::memory_order_relaxed)) {
            // The section locks are taken while the tree's lock is held; taking them in the
            // opposite order elsewhere could deadlock.
            for (const auto& kv : m_Root.m_map) kv.second.data->EnsureIndex();
            if (!ix.dupReport) {
                auto r = std::make_shared<DupReport>();
                std::vector<const NamePositions*> secs;
                for (const auto& kv : m_Root.m_map) {
                    r->names.push_back(kv.second.data->names);
                    secs.push_back(kv.second.data->names.get());
                }
                r->text = DuplicateReport(secs);
                ix.dupReport = std::move(r);
            }
            // Printed before ready is set and under the lock, so threads that make the first
            // lookup together print the lines once.
            if (!ix.dupReport->text.empty()) std::cout << ix.dupReport->text;
            ix.ready.store(true, std::memory_order_release);
        }
    }
    for (const auto& kv : m_Root.m_map)
        if (ParamItem* p = kv.second.data->Find(name)) return p;
    return nullptr;
}

ParamItem* ParamTree::MakeExclusive(ParamItem* item, const std::string& desc, bool leak)
{
    for (auto& kv : m_Root.m_map) {
        CParamSections::Slot& s = kv.second;
        // Finds the section that owns the item. This works because item came from the same
        // first-namesake lookup.
        if (s.data->Find(desc) != item) continue;
        if (s.data.use_count() == 1) {
            if (leak) s.leaked = true;
            return item;
        }
        // The comma makes Detach run first, so s.data is read after it has been replaced by the
        // clone.
        CParamSections::SectionData& fresh = *(m_Root.Detach(s, kv.first, leak), s.data);
        // The old pointer belongs to the section left to the other trees, so the item is looked up
        // again in the clone.
        return fresh.Find(desc);
    }
    return item;
}

// This overload detaches the section and marks it as leaked even if the caller only reads; the
// const overload keeps the sharing.
ParamItem* ParamTree::GetItemFromMap(const std::string& name)
{
    ParamItem* p = FindIndexed(name);
    return p ? MakeExclusive(p, name, true) : nullptr;
}

const ParamItem* ParamTree::GetItemFromMap(const std::string& name) const
{
    return FindIndexed(name);
}

ParamItem* ParamTree::GetItem(const std::string& desc)
{
    return GetItemFromMap(desc);
}

const ParamItem* ParamTree::GetItem(const std::string& desc) const
{
    return GetItemFromMap(desc);
}

void ParamTree::ClearItemMap()
{
    // A shared section has not changed shape since its index was built, so
    // only the indexes of this tree's own sections can be stale.
    for (auto& kv : m_Root.m_map)
        if (kv.second.data.use_count() == 1) kv.second.data->ResetIndex();
    // The new Index is not ready, so the next lookup rebuilds what was reset and prints the
    // duplicate lines again.
    m_index = std::make_unique<Index>();
}

void ParamTree::UpdateParentPointer()
{
    // Shared sections are linked by construction and must not be written.
    for (auto& kv : m_Root.m_map) {
        ParamItem& s = kv.second.data->item;
        if (kv.second.data.use_count() == 1) {
            s.Parent = nullptr;
            s.UpdateParent();
        }
    }
}

namespace {

template <class P>
void BuildVec(std::vector<P*>& vec, P* item)
{
    vec.push_back(item);
    for (auto& c : item->SubItems) BuildVec(vec, &c);
}

}  // namespace

void ParamTree::BuildItemVec(std::vector<ParamItem*>& vec, ParamItem* root)
{
    if (root) {
        BuildVec(vec, root);
        return;
    }
    // The list hands out writable pointers to the whole tree, so every section is detached and
    // marked as leaked. With a root given, the caller must already own it.
    for (auto& kv : m_Root.m_map) BuildVec(vec, &m_Root.Detach(kv.second, kv.first, true));
}

void ParamTree::BuildItemVec(std::vector<const ParamItem*>& vec, const ParamItem* root) const
{
    if (root) {
        BuildVec(vec, root);
        return;
    }
    for (const auto& kv : m_Root.m_map) BuildVec(vec, static_cast<const ParamItem*>(&kv.second.data->item));
}

bool ParamTree::GetSection(int32_t mask, ParamTree& target) const
{
    ORV_ASSERT(this != &target);
    bool any = false;
    for (const auto& kv : m_Root.m_map) {
        // The mask is a bit test: id 4 is taken with mask 6, and id 0 with none. A section that
        // target already has stays as it is, but still makes the result true.
        if ((kv.first & mask) == 0) continue;
        any = true;
        target.m_Root.InsertShared(kv.first, kv.second);
    }
    return any;
}

namespace {

// True when the other list has fewer options and they match the start of mine: {"a", "b"} against
// {"a", "b", "c"} keeps mine, so indexes into the shorter list still fit. Lists with sub-items are
// excluded, as their texts can be set names.
bool KeepLongerTexts(const ParamItem& mine, const ParamItem& other)
{
    if (mine.Type != ParamType::List || !mine.SubItems.empty()) return false;
    if (other.strValues.size() >= mine.strValues.size()) return false;
    for (size_t i = 0; i < other.strValues.size(); ++i) {
        const std::string& t = other.strValues[i];
        // The text "Gyriod" in the other list is accepted in place of whatever mine has at that
        // position.
        if (t != "Gyriod" && t != mine.strValues[i]) return false;
    }
    return true;
}

}  // namespace

// Prepares a bulk write. Nothing is marked as leaked, because the callers keep their pointers to
// themselves.
void ParamTree::MakeAllExclusive()
{
    for (auto& kv : m_Root.m_map) m_Root.Detach(kv.second, kv.first, false);
}

namespace {

// Appends the item and its sub-items in pre-order.
template <class Item>
void FlattenItem(Item* item, std::vector<Item*>& out)
{
    out.push_back(item);
    for (auto& c : item->SubItems) FlattenItem(&c, out);
}

// Copies the values of b into a as ReplaceValueByOtherTree does.
void ReplaceItemValues(ParamItem& a, const ParamItem& b, bool onlyLinked, bool copyLink, bool keepLongerList)
{
    // The link of the receiving item decides, and it is read before copyLink can overwrite it.
    // Names and sub-items are not touched, so the indexes stay valid.
    if (onlyLinked && !a.Link) return;
    a.Ver = b.Ver;
    a.nValues = b.nValues;
    a.dValues = b.dValues;
    // An empty text list on the other side never erases the texts here.
    const bool keep = b.strValues.empty() || (keepLongerList && KeepLongerTexts(a, b));
    if (!keep) a.strValues = b.strValues;
    if (copyLink) a.Link = b.Link;
}

}  // namespace

void ParamTree::ReplaceValueByOtherTree(const ParamTree& other, bool onlyLinked, bool copyLink,
                                        bool keepLongerList)
{
    ORV_ASSERT(this != &other);
    // A tree copied from the other one has the same items in the same order:
    // then items pair up by position, without the two name maps. Only the
    // first item of each name takes part, as with the maps.
    std::vector<const ParamItem*> theirFlat;
    theirFlat.reserve(1024);
    for (const auto& kv : other.m_Root.m_map)
        FlattenItem(static_cast<const ParamItem*>(&kv.second.data->item), theirFlat);
    // Must come before myFlat is filled, or its pointers would lead into sections shared with
    // other trees. theirFlat stays valid, since other keeps its own hold on its sections.
    MakeAllExclusive();
    std::vector<ParamItem*> myFlat;
    myFlat.reserve(theirFlat.size());
    for (auto& kv : m_Root.m_map) FlattenItem(&kv.second.data->item, myFlat);
    bool same = theirFlat.size() == myFlat.size();
    for (size_t i = 0; same && i < myFlat.size(); ++i) same = myFlat[i]->Desc == theirFlat[i]->Desc;
    if (same) {
        std::vector<std::pair<std::string_view, uint32_t>> names;
        names.reserve(myFlat.size());
        for (size_t i = 0; i < myFlat.size(); ++i)
            if (!myFlat[i]->Desc.empty()) names.emplace_back(myFlat[i]->Desc, uint32_t(i));
        // Sorting by name and then position puts the first namesake at the head of its run: A@0,
        // B@1, A@2 become A@0, A@2, B@1, so position 2 is the duplicate. The views stay valid
        // because replacing values never changes a Desc.
        std::sort(names.begin(), names.end());
        std::vector<uint32_t> dups;
        for (size_t k = 0; k < names.size(); ++k) {
            if (k > 0 && names[k].first == names[k - 1].first) {
                dups.push_back(names[k].second);
                continue;
            }
            const uint32_t i = names[k].second;
            ReplaceItemValues(*myFlat[i], *theirFlat[i], onlyLinked, copyLink, keepLongerList);
        }
        // The same notices as the maps give: the other tree's, then this one's.
        std::sort(dups.begin(), dups.end());
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t i : dups) std::cout << "Error, there are same item in the Param tree:" << myFlat[i]->Desc << '\n';
        return;
    }

    // The shapes differ, so items are paired by name; a name found on one side only is left alone.
    ConstItemMap theirs;
    for (const auto& kv : other.m_Root.m_map) Insert2ItemMap(static_cast<const ParamItem*>(&kv.second.data->item), theirs);
    ItemMap mine;
    for (auto& kv : m_Root.m_map) Insert2ItemMap(&kv.second.data->item, mine);

    for (const auto& kv : theirs) {
        auto it = mine.find(kv.first);
        if (it == mine.end()) continue;
        ReplaceItemValues(*it->second, *kv.second, onlyLinked, copyLink, keepLongerList);
    }
}

// Adds the sets that this tree lacks and returns how many were added; values of sets it already
// has are not overwritten.
int32_t ParamTree::MergeValueByOtherTree(const ParamTree& other)
{
    ORV_ASSERT(this != &other);
    ConstItemMap theirs;
    for (const auto& kv : other.m_Root.m_map) Insert2ItemMap(static_cast<const ParamItem*>(&kv.second.data->item), theirs);
    MakeAllExclusive();
    ItemMap mine;
    for (auto& kv : m_Root.m_map) Insert2ItemMap(&kv.second.data->item, mine);

    int32_t added = 0;
    for (const auto& kv : theirs) {
        auto it = mine.find(kv.first);
        if (it == mine.end()) continue;
        ParamItem& a = *it->second;
        const ParamItem& b = *kv.second;
        // Both sides must be intact set lists, so that index k means the same set in the names and
        // in the per-set values of the other tree.
        if (!a.IsSetList() || !b.IsSetList() || !a.IsSetIntegrity() || !b.IsSetIntegrity())
            continue;
        // Sets are matched by name, including those just added: {A, B} merged with {B, C, C}
        // becomes {A, B, C} and counts 1.
        for (size_t k = 0; k < b.strValues.size(); ++k) {
            bool present = false;
            for (const std::string& n : a.strValues)
                if (n == b.strValues[k]) { present = true; break; }
            if (present) continue;
            a.strValues.push_back(b.strValues[k]);
            ++added;
            for (ParamItem& c : a.SubItems) {
                if (c.Inherit != PARAM_INHERIT_PER_SET) continue;
                // Children are paired by name, so their order may differ between the trees.
                for (const ParamItem& d : b.SubItems) {
                    if (d.Desc != c.Desc || !IsPerSetValueType(d.Type)) continue;
                    if (d.Type == ParamType::Double) {
                        if (k < d.dValues.size()) c.dValues.push_back(d.dValues[k]);
                    } else if (d.Type == ParamType::Text) {
                        if (k < d.strValues.size()) c.strValues.push_back(d.strValues[k]);
                    } else if (d.Type == ParamType::List) {
                        if (k >= d.nValues.size()) continue;
                        int32_t opt = d.nValues[k];
                        if (opt < 0 || static_cast<size_t>(opt) >= d.strValues.size()) {
                            // No option text to carry over: choose the first option.
                            c.nValues.push_back(0);
                            continue;
                        }
                        // The option is carried over by its text, because the same index can mean
                        // another option here. Index 1 of {"x", "y"} becomes 0 in a list {"y",
                        // "z"}; a text not found is appended as a new option.
                        const std::string& text = d.strValues[opt];
                        size_t idx = 0;
                        while (idx < c.strValues.size() && c.strValues[idx] != text) ++idx;
                        if (idx == c.strValues.size()) c.strValues.push_back(text);
                        c.nValues.push_back(static_cast<int32_t>(idx));
                    } else {
                        if (k < d.nValues.size()) c.nValues.push_back(d.nValues[k]);
                    }
                }
            }
        }
    }
    return added;
}

// For the setters below, which write at once and drop the pointer. The section is therefore not
// marked as leaked, and later copies of the tree can still share it.
ParamItem* ParamTree::FindForWrite(const std::string& desc)
{
    ParamItem* p = FindIndexed(desc);
    if (!p) {
        SettingNoticeOnce("Can't find item: ", desc);
        return nullptr;
    }
    return MakeExclusive(p, desc, false);
}

// False means either an unknown name or a type that refuses the value. A shared section is cloned
// before the type is checked, so even a refused write ends the sharing.
bool ParamTree::SetItemIntValue(const std::string& desc, int v)
{
    ParamItem* p = FindForWrite(desc);
    return p && p->SetCurIntValue(v);
}

// On an Int setting the value is truncated and limited to the integer range, as in
// SetCurDoubleValue.
bool ParamTree::SetItemDoubleValue(const std::string& desc, double v)
{
    ParamItem* p = FindForWrite(desc);
    return p && p->SetCurDoubleValue(v);
}

bool ParamTree::SetItemStrValue(const std::string& desc, const std::string& v)
{
    ParamItem* p = FindForWrite(desc);
    return p && p->SetCurStrValue(v);
}

bool ParamTree::SetItemLink(const std::string& desc, bool link)
{
    ParamItem* p = FindForWrite(desc);
    if (!p) return false;
    p->Link = link;
    return true;
}
