// The settings tree: every setting of the program is one ParamItem, found by
// its display name (Desc) through a lazily built name index of its ParamTree.
//
// Copies of a tree are cheap: sections, with their name indexes, are shared
// between copies and cloned on the first write (copy on write), so a copy
// keeps the meaning of a complete, independent tree while costing a few map
// nodes. A section to which a mutable pointer or reference was handed out
// (non-const GetItem, m_Root[], non-const iteration) is never shared again by
// that tree: copies of it get their own clone, so pointers from GetItem()
// stay valid and never write into another tree. Read through the const
// interface and write through the by-name setters to keep copies cheap.
//
// Threads: the const interface (const GetItem, the Get*Param getters of
// paramaccess.h, const iteration) may be used by several threads at once on
// one tree or on trees sharing sections; indexes are built under locks on
// first use. Mutable access (non-const GetItem, setters, non-const iteration
// of m_Root) is a change of the tree and needs exclusive use, like any other
// change. Pointers from the const interface into a section stay valid until
// the tree's next mutable access to that section.
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

// Access to a setting by its name. Engine code outside settings/ reaches
// settings only through the listed keys of settings/setting_keys.h: the
// engine library is built with ORV_ENGINE_READS_BY_KEY and deprecation as an
// error, which makes every by-name function marked ORV_BY_NAME a compile
// error there (settings/ sources are built with ORV_SETTINGS_SOURCE). The
// application, the tools and the tests use them freely.
#if defined(ORV_ENGINE_READS_BY_KEY) && !defined(ORV_SETTINGS_SOURCE)
#define ORV_BY_NAME \
    [[deprecated("engine code reaches settings through the keys of settings/setting_keys.h")]]
#else
#define ORV_BY_NAME
#endif
// Brackets engine code that reads by a name its caller handed in: the
// by-name forms of engine functions kept for callers outside the engine.
#define ORV_BY_NAME_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define ORV_BY_NAME_END _Pragma("GCC diagnostic pop")

// Item type codes (ParamItem::Type).
struct ParamType {
    enum : int32_t {
        None = -1,
        Section = 0,   // top-level group; Ver is the configuration version
        Tab = 1,
        Int = 2,       // nValues, optional Range
        Double = 3,    // dValues, optional Range
        Check = 4,     // nValues, 0 or 1
        Text = 5,      // strValues
        List = 6,      // option texts in strValues, chosen index in nValues
        Text2 = 7,     // handled like Text
        Text3 = 8,     // handled like Text
        IntList = 9,   // nValues with a list of texts
        Group = 10,    // group header
    };
};

// Display priority levels (ParamItem::Prior), read by the settings panel.
struct ParamPrior {
    enum : int32_t { Level0 = 0, Level1 = 1, Level2 = 2, Level3 = 3, Default = 3 };
};

// Inherit value of an item that holds one value per set of its parent list.
constexpr int32_t PARAM_INHERIT_PER_SET = 5;

struct ParamRange {
    double min = -1;
    double max = -1;
    bool IsValid() const { return max > min; }
};

class ParamItem {
public:
    std::string key;        // member name in the JSON file
    std::string Desc;       // display name; the name code finds the item by
    std::string Tip;
    std::string Hyperlink;
    int32_t Ver = 100;
    int32_t Type = ParamType::None;
    std::vector<int32_t> nValues{-1};
    std::vector<double> dValues{-1e10};
    std::vector<std::string> strValues;
    ParamRange Range;
    int32_t Prior = ParamPrior::Default;
    int32_t Inherit = 0;
    std::list<ParamItem> SubItems;   // children; addresses never move
    ParamItem* Parent = nullptr;     // not owning; null for sections
    bool Link = true;
    // Set by the JSON reader when a value of the item's list was present but
    // not a number; the element then holds the reader's default (-1 or
    // -1e10). Not written to files.
    bool Unreadable = false;
    // Set by the JSON reader beside Unreadable for the elements of an
    // integer list that held a number the element cannot hold (a whole
    // number beyond the 32-bit range, or one with a fraction): the position
    // and the number as read, so that the check can name it. Not written to
    // files.
    std::map<size_t, double> UnfitNumbers;

    ParamItem() = default;
    // Deep copy of values and children. Parent pointers (of this item and of
    // the copied children) are copied unchanged; call UpdateParent() to
    // relink the copy.
    ParamItem(const ParamItem&) = default;
    ParamItem& operator=(const ParamItem&) = default;
    ParamItem(ParamItem&&) = default;
    ParamItem& operator=(ParamItem&&) = default;

    // Set index: element 0 of the parent's nValues (negative read as 0) for a
    // per-set item (Inherit 5 with a parent), else 0.
    size_t GetIndex() const;

    // Current-value accessors. They read or write the element at GetIndex()
    // and return false for a type they do not accept or an index out of
    // range, leaving the output untouched; they never grow a list.
    bool GetCurIntValue(int& v) const;
    bool GetCurDoubleValue(double& v) const;
    bool GetCurStrValue(std::string& v) const;
    bool SetCurIntValue(int v);
    bool SetCurDoubleValue(double v);   // on Int items truncated toward zero
    bool SetCurStrValue(const std::string& v);   // on List items renames the chosen option

    // Value sets of a set list (a List whose first child has Inherit 5).
    bool IsSetList() const;
    bool IsSetIntegrity() const;
    bool CopySet(uint64_t index, const std::string& newName);
    bool CopySet(const std::string& srcName, const std::string& newName);
    bool RemoveSet(int32_t index);

    // Sets the Parent of every descendant to its holder.
    void UpdateParent();
    // This item when its Desc equals name, else the first match in pre-order.
    ORV_BY_NAME ParamItem* GetItem(const std::string& name);
    ORV_BY_NAME const ParamItem* GetItem(const std::string& name) const;
    // Nearest of this item and its ancestors that is a tab, or null.
    ParamItem* GetParentTab();
    const ParamItem* GetParentTab() const;

    // JSON form of the item (paramtree_json.cpp). Write2Tree fills the given
    // item object; ParseTree replaces fields and children by those of one.
    void Write2Tree(boost::property_tree::ptree& node) const;
    int ParseTree(const boost::property_tree::ptree& node);
};

class ParamTree;

// The sections of a tree: an ordered map from section id to ParamItem with
// copy-on-write sharing between copies of a tree. Reads through the const
// interface never copy; mutable access to a section that another tree
// shares clones it first.
class CParamSections {
    struct Slot;

public:
    // What an iterator points at: it->first is the id, it->second the section.
    struct Entry {
        const int32_t first;
        ParamItem& second;
    };
    struct ConstEntry {
        const int32_t first;
        const ParamItem& second;
    };
    // A section with its own name index; shared between copies of a tree.
    struct SectionData;

private:
    struct Slot {
        std::shared_ptr<SectionData> data;
        bool leaked = false;   // a mutable pointer was handed out: never share
        alignas(Entry) unsigned char entryBuf[sizeof(Entry)];
        alignas(ConstEntry) unsigned char centryBuf[sizeof(ConstEntry)];
        Slot(int32_t id, std::shared_ptr<SectionData> p);
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();
        void Rebind(int32_t id);
        Entry& entry() { return *std::launder(reinterpret_cast<Entry*>(entryBuf)); }
        const ConstEntry& centry() const {
            return *std::launder(reinterpret_cast<const ConstEntry*>(centryBuf));
        }
    };
    using Map = std::map<int32_t, Slot>;

public:
    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Entry;
        using pointer = Entry*;
        using reference = Entry&;
        using iterator_category = std::bidirectional_iterator_tag;
        iterator() = default;
        Entry& operator*() const;
        Entry* operator->() const { return &**this; }
        iterator& operator++() { ++m_it; return *this; }
        iterator operator++(int) { iterator t = *this; ++m_it; return t; }
        iterator& operator--() { --m_it; return *this; }
        bool operator==(const iterator& o) const { return m_it == o.m_it; }
        bool operator!=(const iterator& o) const { return m_it != o.m_it; }
    private:
        friend class CParamSections;
        iterator(CParamSections* c, Map::iterator it) : m_c(c), m_it(it) {}
        CParamSections* m_c = nullptr;
        Map::iterator m_it;
    };
    class const_iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = ConstEntry;
        using pointer = const ConstEntry*;
        using reference = const ConstEntry&;
        using iterator_category = std::bidirectional_iterator_tag;
        const_iterator() = default;
        const_iterator(const iterator& it) : m_it(it.m_it) {}
        const ConstEntry& operator*() const { return m_it->second.centry(); }
        const ConstEntry* operator->() const { return &m_it->second.centry(); }
        const_iterator& operator++() { ++m_it; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; ++m_it; return t; }
        const_iterator& operator--() { --m_it; return *this; }
        bool operator==(const const_iterator& o) const { return m_it == o.m_it; }
        bool operator!=(const const_iterator& o) const { return m_it != o.m_it; }
    private:
        friend class CParamSections;
        explicit const_iterator(Map::const_iterator it) : m_it(it) {}
        Map::const_iterator m_it;
    };

    CParamSections() = default;
    // Shares every section that no mutable pointer was handed out for and
    // clones the others.
    CParamSections(const CParamSections& o);
    CParamSections& operator=(const CParamSections& o);
    CParamSections(CParamSections&& o) noexcept;
    CParamSections& operator=(CParamSections&& o) noexcept;

    size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    const_iterator begin() const { return const_iterator(m_map.begin()); }
    const_iterator end() const { return const_iterator(m_map.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { return iterator(this, m_map.begin()); }
    iterator end() { return iterator(this, m_map.end()); }
    const_iterator find(int32_t id) const { return const_iterator(m_map.find(id)); }
    iterator find(int32_t id) { return iterator(this, m_map.find(id)); }
    size_t count(int32_t id) const { return m_map.count(id); }

    // The section of that id, or null. The mutable form un-shares it.
    const ParamItem* Get(int32_t id) const;
    ParamItem* GetMutable(int32_t id);
    // The section of that id, created with default fields when missing.
    ParamItem& operator[](int32_t id);
    // Adds a copy of section under an id the map lacks; false (map
    // unchanged) when the id is taken.
    bool Insert(int32_t id, const ParamItem& section);
    size_t erase(int32_t id);
    void clear();

    // Number of sections whose storage this map shares with another map.
    size_t SharedCount() const;

private:
    friend class ParamTree;
    // Makes the slot's section exclusive to this map; with leak it is marked
    // as handed out, so later copies clone it instead of sharing it.
    ParamItem& Detach(Slot& s, int32_t id, bool leak);
    ParamItem* GetForWrite(int32_t id);
    ParamItem& CreateForWrite(int32_t id);
    bool InsertShared(int32_t id, const Slot& src);

    Map m_map;
};

class ParamTree {
public:
    using ItemMap = std::map<std::string, ParamItem*>;
    using ConstItemMap = std::map<std::string, const ParamItem*>;

    // Largest settings text read. Configurations are a few hundred
    // kilobytes; the property tree takes up to ~50 bytes per input byte.
    static constexpr size_t kMaxFileBytes = size_t(16) << 20;

    ParamTree();
    // Complete, independent copy (sections shared copy-on-write); the copy's
    // name index starts empty.
    ParamTree(const ParamTree& p);
    ParamTree& operator=(const ParamTree& p);   // self-assignment is a fault
    ParamTree(ParamTree&& p) noexcept;
    ParamTree& operator=(ParamTree&& p) noexcept;
    ~ParamTree();

    CParamSections m_Root;

    // Item by Desc through the name index (built on first lookup, in
    // pre-order, first of two namesakes wins); null when no item has it.
    // Items added to a section after the first lookup are not found until
    // ClearItemMap() or a copy; sections added later are. The non-const form
    // hands out a mutable pointer: its section is no longer shared by copies.
    ORV_BY_NAME ParamItem* GetItem(const std::string& desc);
    ORV_BY_NAME const ParamItem* GetItem(const std::string& desc) const;
    ORV_BY_NAME ParamItem* GetItemFromMap(const std::string& name);
    ORV_BY_NAME const ParamItem* GetItemFromMap(const std::string& name) const;
    // Empties the name index; the next lookup rebuilds it. Code that adds or
    // removes items in a tree whose index exists calls this.
    void ClearItemMap();

    // Enters item and all its descendants into map; a Desc already there is
    // reported ("Error, there are same item in the Param tree:") and kept.
    static void Insert2ItemMap(ParamItem* item, ItemMap& map);
    static void Insert2ItemMap(const ParamItem* item, ConstItemMap& map);

    void UpdateParentPointer();
    // Appends root and its descendants in pre-order; every section when root
    // is null. The vector is not cleared.
    void BuildItemVec(std::vector<ParamItem*>& vec, ParamItem* root = nullptr);
    void BuildItemVec(std::vector<const ParamItem*>& vec, const ParamItem* root = nullptr) const;

    // Copies the sections whose id shares a bit with mask into target (ids
    // the target has stay unchanged); true when at least one matched.
    bool GetSection(int32_t mask, ParamTree& target) const;
    // Copies Ver, nValues, dValues, strValues (and Link with copyLink) of
    // namesake items from other.
    void ReplaceValueByOtherTree(const ParamTree& other, bool onlyLinked, bool copyLink,
                                 bool keepLongerList);
    // Adds the other tree's sets that this tree lacks; returns how many.
    int32_t MergeValueByOtherTree(const ParamTree& other);

    // JSON files (paramtree_json.cpp). WriteToFile: 0 or -1 (written under a
    // temporary name, then renamed). ParseFile: the number of sections read,
    // or -1 with the tree unchanged (and, when error is given, a sentence
    // saying why); reading empties the name index.
    int32_t WriteToFile(const std::string& path) const;
    int32_t ParseFile(const std::string& path, std::string* error = nullptr);
    // The same on text in memory (used by ParseFile/WriteToFile and tests).
    int32_t ParseText(const std::string& text, const std::string& sourceName = "<memory>",
                      std::string* error = nullptr);
    int32_t WriteToText(std::string& text) const;

    // By-name setters: find the item and set its current value. A name that
    // no item has prints "Can't find item: <name>" and returns false.
    ORV_BY_NAME bool SetItemIntValue(const std::string& desc, int v);
    ORV_BY_NAME bool SetItemDoubleValue(const std::string& desc, double v);
    ORV_BY_NAME bool SetItemStrValue(const std::string& desc, const std::string& v);
    ORV_BY_NAME bool SetItemLink(const std::string& desc, bool link);

private:
    friend class CParamSections;
    ParamItem* FindIndexed(const std::string& name) const;
    void ShareDupReport(const ParamTree& src);
    // Un-shares the section holding item (found under desc in the index)
    // and returns the item's address in this tree.
    ParamItem* MakeExclusive(ParamItem* item, const std::string& desc, bool leak);
    ParamItem* FindForWrite(const std::string& desc);
    void MakeAllExclusive();

    struct Index;
    std::unique_ptr<Index> m_index;
};
