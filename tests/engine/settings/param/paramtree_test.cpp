/*
 * Builds small ParamTree objects by hand and checks lookup by Desc, value access, set lists,
 * replacing and merging between trees, shared storage of copies, reads from many threads and the
 * notices for missing items. MakeItem, AddChild and AddSection assemble the trees, and MakeSetList
 * adds the structure with per-set children. Two rules run through the tests: a tree builds its
 * name index at the first lookup and keeps it, and copies share sections until a mutable pointer
 * or reference is handed out. The order of lookups, changes and copies in a test therefore decides
 * its result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "settings/engine_names.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

// The key and Desc get the same text because lookups in these tests go by Desc and the key plays
// no part.
ParamItem MakeItem(const std::string& desc, int32_t type)
{
    ParamItem it;
    it.key = desc;
    it.Desc = desc;
    it.Type = type;
    return it;
}

// Takes the child by value and returns the stored one, so later changes must go through the
// returned reference. Callers keep that reference while they add siblings, so SubItems must leave
// its elements in place. Only the child's own Parent is set here; pointers further down are left
// to UpdateParent or UpdateParentPointer.
ParamItem& AddChild(ParamItem& parent, ParamItem child)
{
    parent.SubItems.push_back(std::move(child));
    ParamItem& c = parent.SubItems.back();
    c.Parent = &parent;
    return c;
}

ParamItem& AddSection(ParamTree& t, int32_t id, const std::string& desc)
{
    // Indexing the root creates the section if the id is new. Tests hold the reference while they
    // add other sections, so the root must not move its entries.
    ParamItem& s = t.m_Root[id];
    s.key = desc;
    s.Desc = desc;
    s.Type = ParamType::Section;
    return s;
}

// A set list "Mats" with the given set names and a per-set float child
// "Temp", a per-set text child "Brand" and a per-set List child "Kind".
ParamItem MakeSetList(const std::vector<std::string>& sets, const std::vector<double>& temps)
{
    ParamItem list = MakeItem("Mats", ParamType::List);
    list.strValues = sets;
    // The list's own nValues holds a single number, the index of the current set, which its
    // per-set children read through Parent.
    list.nValues = {0};
    ParamItem temp = MakeItem("Temp", ParamType::Double);
    temp.Inherit = PARAM_INHERIT_PER_SET;
    // One temperature per set is expected, but the sizes are not matched here, so a test can pass
    // too few to build a broken list.
    temp.dValues = temps;
    list.SubItems.push_back(temp);
    ParamItem brand = MakeItem("Brand", ParamType::Text);
    brand.Inherit = PARAM_INHERIT_PER_SET;
    for (const std::string& s : sets) brand.strValues.push_back("brand " + s);
    list.SubItems.push_back(brand);
    ParamItem kind = MakeItem("Kind", ParamType::List);
    kind.Inherit = PARAM_INHERIT_PER_SET;
    kind.strValues = {"PLA", "ABS"};
    // Kind is itself a List, so its strValues are the options shared by all sets, and nValues is
    // the part with one entry per set.
    kind.nValues.assign(sets.size(), 0);
    list.SubItems.push_back(kind);
    list.UpdateParent();
    return list;
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    size_t b = 0;
    // A final line break adds no empty last line: for "a\nb\n" the start moves 0, 2, 4 and the
    // loop ends with two lines.
    while (b < s.size()) {
        size_t e = s.find('\n', b);
        if (e == std::string::npos) e = s.size();
        out.push_back(s.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

}  // namespace

TEST(ParamTreeIndex, DuplicateNamesFirstInPreOrderWinsAndLateItemsNeedACopy)
{
    ParamTree t;
    ParamItem& s4 = AddSection(t, 4, "Four");
    ParamItem fan4 = MakeItem("Fan", ParamType::Int);
    fan4.nValues = {4};
    AddChild(s4, fan4);
    ParamItem& s1 = AddSection(t, 1, "One");
    ParamItem& group = AddChild(s1, MakeItem("", ParamType::Group));   // not indexed
    ParamItem fan1 = MakeItem("Fan", ParamType::Int);
    fan1.nValues = {1};
    AddChild(group, fan1);

    testing::internal::CaptureStdout();
    // The first lookup builds the index and prints the duplicates. Sections are walked by
    // ascending id, so the Fan with value 1 in section 1 wins although section 4 was made first.
    // It is found below a group with an empty Desc, so such a group is left out of the index but
    // its children are not.
    const ParamItem* fan = static_cast<const ParamTree&>(t).GetItem("Fan");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error, there are same item in the Param tree:Fan\n");
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(fan->nValues[0], 1);
    EXPECT_EQ(t.GetItem(""), nullptr);

    // Added after the first lookup: not found until the tree is copied.
    AddChild(*t.GetItem("One"), MakeItem("Late", ParamType::Int));
    EXPECT_EQ(t.GetItem("Late"), nullptr);
    // Each copy builds its own index and reports the two Fan items again, so the output is
    // captured to keep it out of the test log.
    testing::internal::CaptureStdout();
    ParamTree copy(t);
    EXPECT_NE(copy.GetItem("Late"), nullptr);
    ParamTree assigned;
    assigned = t;
    EXPECT_NE(assigned.GetItem("Late"), nullptr);
    // Copying from t did not refresh its own index; only ClearItemMap makes the next lookup build
    // it anew.
    EXPECT_EQ(t.GetItem("Late"), nullptr);
    t.ClearItemMap();
    EXPECT_NE(t.GetItem("Late"), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST(ParamTreeIndex, DuplicatesReportedInPreOrderByEveryCopy)
{
    ParamTree t;
    ParamItem& s1 = AddSection(t, 1, "One");
    for (const char* d : {"A", "B", "A"}) AddChild(s1, MakeItem(d, ParamType::Int));
    ParamItem& s2 = AddSection(t, 2, "Two");
    ParamItem& b = AddChild(s2, MakeItem("B", ParamType::Group));
    AddChild(b, MakeItem("B", ParamType::Int));
    AddChild(s2, MakeItem("C", ParamType::Int));
    // The walk goes One, A, B, A, Two, B, B, C. The second A and the two later B items are the
    // repeats, which gives the notes A, B, B.
    const std::string expect = "Error, there are same item in the Param tree:A\n"
                               "Error, there are same item in the Param tree:B\n"
                               "Error, there are same item in the Param tree:B\n";
    // The second round shows that the notes are not used up by the first copy. Within one copy two
    // lookups print them just once.
    for (int round = 0; round < 2; ++round) {
        const ParamTree copy(t);
        testing::internal::CaptureStdout();
        EXPECT_NE(copy.GetItem("C"), nullptr);
        // The first B in the walk is the second child of section 1, not the group in section 2.
        EXPECT_EQ(copy.GetItem("B"), &*std::next(copy.m_Root.Get(1)->SubItems.begin()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expect) << round;
    }

    // A copy made after sections changed reports its own duplicates.
    ParamTree u;
    AddChild(AddSection(u, 1, "One"), MakeItem("D", ParamType::Int));
    // This lookup builds the index of u while there is only one D, so the later copy must not take
    // over that older state.
    EXPECT_NE(static_cast<const ParamTree&>(u).GetItem("D"), nullptr);
    AddChild(AddSection(u, 2, "Two"), MakeItem("D", ParamType::Int));
    testing::internal::CaptureStdout();
    const ParamTree later(u);
    EXPECT_NE(later.GetItem("D"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error, there are same item in the Param tree:D\n");
}

TEST(ParamTreeIndex, RereadSectionIsFoundAfresh)
{
    ParamTree t;
    ASSERT_EQ(t.ParseText(R"({"1": {"S": {"Desc": "S"}, "SubItems": [{"X": {"Desc": "X"}}]}})"), 1);
    ASSERT_NE(t.GetItem("X"), nullptr);
    ParamTree shared(t);
    // Reading a section again replaces it and also renews the index, unlike an item added by hand
    // after the first lookup. The copy made in between still holds the old section and finds X,
    // not Y.
    ASSERT_EQ(t.ParseText(R"({"1": {"S": {"Desc": "S"}, "SubItems": [{"Y": {"Desc": "Y"}}]}})"), 1);
    EXPECT_EQ(t.GetItem("X"), nullptr);
    EXPECT_NE(t.GetItem("Y"), nullptr);
    EXPECT_NE(shared.GetItem("X"), nullptr);
    EXPECT_EQ(shared.GetItem("Y"), nullptr);
}

TEST(ParamItemValues, CurrentSetAndTypeRules)
{
    ParamItem list = MakeSetList({"A", "B", "C"}, {1.0, 2.0, 3.0});
    ParamItem& temp = list.SubItems.front();
    // Index 2 picks the third value. Index 5 is past the end, so the call fails and leaves v at
    // 42. A negative index reads set 0 and succeeds.
    struct Case { int32_t index; bool ok; double value; } cases[] = {
        {2, true, 3.0}, {5, false, 42.0}, {-1, true, 1.0}, {0, true, 1.0}};
    for (const Case& c : cases) {
        list.nValues[0] = c.index;
        double v = 42.0;
        EXPECT_EQ(temp.GetCurDoubleValue(v), c.ok) << c.index;
        EXPECT_EQ(v, c.value) << c.index;
    }
    list.nValues[0] = 1;
    EXPECT_TRUE(temp.SetCurDoubleValue(7.0));
    // With three sets, 3 is the first index out of range, so the write is refused and the values
    // keep the 7.0 stored under index 1.
    list.nValues[0] = 3;
    EXPECT_FALSE(temp.SetCurDoubleValue(7.0));
    EXPECT_EQ(temp.dValues, (std::vector<double>{1.0, 7.0, 3.0}));

    ParamItem n = MakeItem("N", ParamType::Int);
    n.nValues = {0};
    // A double stored into an Int item is cut towards zero, so -2.9 gives -2 and not -3, and a
    // number too large for int32_t is held at INT32_MAX.
    struct IntCase { double in; int32_t stored; } ints[] = {{2.9, 2}, {-2.9, -2}, {1e12, INT32_MAX}};
    for (const IntCase& c : ints) {
        EXPECT_TRUE(n.SetCurDoubleValue(c.in));
        EXPECT_EQ(n.nValues[0], c.stored) << c.in;
    }
    double d = 0;
    EXPECT_TRUE(n.GetCurDoubleValue(d));
    EXPECT_EQ(d, double(INT32_MAX));
    std::string s = "untouched";
    // An Int item has no text to give, and a failed read leaves the caller's variable as it was.
    // Callers can rely on this to preset a default.
    EXPECT_FALSE(n.GetCurStrValue(s));
    EXPECT_EQ(s, "untouched");

    ParamItem opt = MakeItem("Pattern", ParamType::List);
    opt.strValues = {"Line", "Grid"};
    opt.nValues = {1};
    // Setting the text of a List rewrites the current option and does not search for a matching
    // one: Grid at index 1 becomes Mesh, and the index stays 1.
    EXPECT_TRUE(opt.SetCurStrValue("Mesh"));
    EXPECT_EQ(opt.strValues, (std::vector<std::string>{"Line", "Mesh"}));
    EXPECT_EQ(opt.nValues[0], 1);
    opt.nValues[0] = -3;   // negative option index reads option 0
    EXPECT_TRUE(opt.GetCurStrValue(s));
    EXPECT_EQ(s, "Line");
    // Two options make 2 the first index past the end, so reading and writing both fail.
    opt.nValues[0] = 2;
    EXPECT_FALSE(opt.GetCurStrValue(s));
    EXPECT_FALSE(opt.SetCurStrValue("x"));
    EXPECT_FALSE(opt.SetCurDoubleValue(1.0));

    // A Tab carries no value, so both directions are refused.
    ParamItem tab = MakeItem("Tab", ParamType::Tab);
    int i = 5;
    EXPECT_FALSE(tab.GetCurIntValue(i));
    EXPECT_FALSE(tab.SetCurIntValue(1));
    EXPECT_EQ(i, 5);
}

TEST(ParamItemSets, CopyRemoveAndIntegrity)
{
    ParamItem list = MakeSetList({"A", "B"}, {1.0, 2.0});
    list.nValues[0] = 0;
    list.SubItems.back().nValues = {0, 1};
    // Copying set 1 appends its entry to the end of the name list and of each per-set child, so
    // 2.0, brand B and option 1 each appear twice. The current set stays 0; the new set is not
    // selected.
    ASSERT_TRUE(list.CopySet(1, "D"));
    EXPECT_EQ(list.strValues, (std::vector<std::string>{"A", "B", "D"}));
    auto child = list.SubItems.begin();
    EXPECT_EQ(child->dValues, (std::vector<double>{1.0, 2.0, 2.0}));
    ++child;
    EXPECT_EQ(child->strValues, (std::vector<std::string>{"brand A", "brand B", "brand B"}));
    ++child;
    EXPECT_EQ(child->nValues, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(list.nValues[0], 0);
    // There are three sets by now, so index 3 is out of range. A set can also be named by its
    // text, and an unknown text is refused.
    EXPECT_FALSE(list.CopySet(3, "E"));
    EXPECT_TRUE(list.CopySet("A", "A2"));
    EXPECT_FALSE(list.CopySet("nope", "X"));

    // Before this call the sets are A, B, D, A2 with temperatures 1, 2, 2, 1. Removing index 1
    // takes out B and one 2 from the middle, so names and values must shift together.
    ASSERT_TRUE(list.RemoveSet(1));
    EXPECT_EQ(list.strValues, (std::vector<std::string>{"A", "D", "A2"}));
    EXPECT_EQ(list.SubItems.front().dValues, (std::vector<double>{1.0, 2.0, 1.0}));
    // Here -1 is refused, although reading a value treats a negative index as set 0.
    EXPECT_FALSE(list.RemoveSet(-1));
    EXPECT_FALSE(list.RemoveSet(3));

    ParamItem one = MakeSetList({"A"}, {1.0});
    // The last remaining set cannot be removed, so a set list never becomes empty this way.
    EXPECT_FALSE(one.RemoveSet(0));

    ParamItem broken = MakeSetList({"A", "B"}, {1.0});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(broken.IsSetIntegrity());
    EXPECT_FALSE(broken.CopySet(0, "C"));
    EXPECT_FALSE(broken.RemoveSet(0));
    std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    // Three calls give three lines because CopySet and RemoveSet check the integrity first and
    // then change nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "IsSetIntegrityMats child size : 1 set size 2");

    ParamItem badType = MakeSetList({"A"}, {1.0});
    // The sizes match here, one set and one value, so it is the type alone that fails the check.
    badType.SubItems.front().Type = ParamType::Text2;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(badType.IsSetIntegrity());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "IsSetIntegrity Item Type error\n");

    ParamItem plain = MakeItem("Plain", ParamType::List);   // no per-set children
    // A List without per-set children is an ordinary option list, not a set list, so the set
    // functions refuse it.
    EXPECT_FALSE(plain.IsSetIntegrity());
    EXPECT_FALSE(plain.CopySet(0, "x"));
}

TEST(ParamTreeOther, ReplaceKeepsStructureAndLongerOptionLists)
{
    auto makeTree = [](std::vector<std::string> opts) {
        ParamTree t;
        ParamItem& s = AddSection(t, 1, "S");
        ParamItem p = MakeItem("Pattern", ParamType::List);
        p.strValues = std::move(opts);
        p.nValues = {1};
        AddChild(s, p);
        return t;
    };
    // An empty list from the other tree never replaces the options. With keepLonger the result
    // does not depend on length alone: both shorter lists have two entries, yet the one ending in
    // Gyriod leaves the longer list in place and the one ending in Honeycomb replaces it.
    struct Case {
        std::vector<std::string> theirs;
        bool keepLonger;
        std::vector<std::string> expect;
    } cases[] = {
        {{"Line", "Gyriod"}, true, {"Line", "Grid", "Gyroid"}},
        {{"Line", "Honeycomb"}, true, {"Line", "Honeycomb"}},
        {{"Line", "Gyriod"}, false, {"Line", "Gyriod"}},
        {{}, false, {"Line", "Grid", "Gyroid"}},
    };
    for (const Case& c : cases) {
        ParamTree mine = makeTree({"Line", "Grid", "Gyroid"});
        ParamTree other = makeTree(c.theirs);
        mine.ReplaceValueByOtherTree(other, false, false, c.keepLonger);
        EXPECT_EQ(mine.GetItem("Pattern")->strValues, c.expect);
    }

    ParamTree mine, other;
    ParamItem& a = AddSection(mine, 2, "S");
    ParamItem x = MakeItem("Speed", ParamType::Int);
    x.nValues = {10};
    x.Range = {0, 100};
    x.Prior = 1;
    x.Tip = "mine";
    // Link is false here and true in the other tree, so the call limited to linked items shows
    // that the receiving tree's flag decides.
    x.Link = false;
    AddChild(a, x);
    ParamItem& b = AddSection(other, 2, "S");
    ParamItem y = MakeItem("Speed", ParamType::Double);
    y.nValues = {20, 30};
    y.dValues = {5.5};
    y.Range = {1, 2};
    y.Prior = 2;
    y.Inherit = 5;
    y.Ver = 7;
    y.Tip = "other";
    y.Link = true;
    AddChild(b, y);

    mine.ReplaceValueByOtherTree(other, true, false, false);   // not linked: skipped
    EXPECT_EQ(mine.GetItem("Speed")->nValues, (std::vector<int32_t>{10}));
    // Now the item is replaced and Link is copied too. Values and Ver come from the other tree
    // even though the types differ, while Type, Range, Prior, Inherit and Tip stay as they were.
    mine.ReplaceValueByOtherTree(other, false, true, false);
    const ParamItem* s = mine.GetItem("Speed");
    EXPECT_EQ(s->nValues, (std::vector<int32_t>{20, 30}));
    EXPECT_EQ(s->dValues, (std::vector<double>{5.5}));
    EXPECT_EQ(s->Ver, 7);
    EXPECT_TRUE(s->Link);
    EXPECT_EQ(s->Type, ParamType::Int);
    EXPECT_EQ(s->Range.max, 100);
    EXPECT_EQ(s->Prior, 1);
    EXPECT_EQ(s->Inherit, 0);
    EXPECT_EQ(s->Tip, "mine");
    // The other tree is untouched.
    EXPECT_EQ(other.GetItem("Speed")->Type, ParamType::Double);
}

// Trees of one shape pair their items by position; trees of different
// shapes by name. Both give the same values, namesakes included.
TEST(ParamTreeOther, ReplaceGivesTheSameValuesForEitherShape)
{
    // The salt makes two trees of one shape with different values, and extra adds an item that
    // only the other tree has, which forces pairing by name.
    auto build = [](int salt, bool extra) {
        ParamTree t;
        ParamItem& s1 = AddSection(t, 1, "One");
        for (const char* d : {"A", "B", "A", "List"}) {
            ParamItem it = MakeItem(d, std::string(d) == "List" ? ParamType::List : ParamType::Int);
            it.nValues = {salt, int(std::string(d).size())};
            it.dValues = {salt * 0.5};
            // An odd salt gives one option and an even one three, so with salt 2 against 7 the
            // other tree's list is the shorter one and keepLonger has something to decide.
            it.strValues = salt % 2 ? std::vector<std::string>{"x"} : std::vector<std::string>{"p", "q", "r"};
            // With salt 2, A (65) and B (66) are linked, as 67 and 68 leave a remainder, but List
            // (76) is not, since 78 divides by 3. The onlyLinked runs therefore have both kinds of
            // item to treat.
            it.Link = (salt + int(d[0])) % 3 != 0;
            it.Ver = salt;
            AddChild(s1, it);
        }
        ParamItem& s2 = AddSection(t, 2, "Two");
        ParamItem& g = AddChild(s2, MakeItem("", ParamType::Group));
        ParamItem c = MakeItem("C", ParamType::Double);
        c.dValues = {salt * 1.5};
        AddChild(g, c);
        if (extra) AddChild(s2, MakeItem("OnlyTheirs", ParamType::Int));
        return t;
    };
    // Lists only the fields that replacing may change, plus Desc. The stack visits the last child
    // first, which does not matter because both trees are walked in the same way.
    auto values = [](const ParamTree& t) {
        std::vector<std::string> out;
        for (const auto& kv : t.m_Root) {
            std::vector<const ParamItem*> stack{&kv.second};
            while (!stack.empty()) {
                const ParamItem* it = stack.back();
                stack.pop_back();
                std::string line = it->Desc + ":" + std::to_string(it->Ver) + ":" + std::to_string(it->Link);
                for (int v : it->nValues) line += " " + std::to_string(v);
                for (double v : it->dValues) line += " " + std::to_string(v);
                for (const std::string& v : it->strValues) line += " " + v;
                out.push_back(line);
                for (const ParamItem& ch : it->SubItems) stack.push_back(&ch);
            }
        }
        return out;
    };
    // The three low bits give all eight combinations of the flags.
    for (int flags = 0; flags < 8; ++flags) {
        const bool onlyLinked = flags & 1, copyLink = flags & 2, keepLonger = flags & 4;
        ParamTree byPosition = build(2, false), byName = build(2, false);
        const ParamTree same = build(7, false), wider = build(7, true);
        testing::internal::CaptureStdout();
        byPosition.ReplaceValueByOtherTree(same, onlyLinked, copyLink, keepLonger);
        const std::string positionNotes = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        byName.ReplaceValueByOtherTree(wider, onlyLinked, copyLink, keepLonger);
        const std::string nameNotes = testing::internal::GetCapturedStdout();
        EXPECT_EQ(values(byPosition), values(byName)) << flags;
        // Both trees hold A twice, so the duplicate notes must come out the same even where
        // pairing by position would not need the names.
        EXPECT_EQ(positionNotes, nameNotes) << flags;
        // Guards against an empty success: if neither call had changed anything, the two results
        // would be equal as well.
        EXPECT_NE(values(byPosition), values(build(2, false))) << flags;
    }
}

TEST(ParamTreeOther, MergeAddsMissingSetsAndOptionTexts)
{
    ParamTree mine, other;
    AddChild(AddSection(mine, 1, "S"), MakeSetList({"A"}, {1.0}));
    ParamItem theirs = MakeSetList({"A", "B", "C"}, {10.0, 20.0, 30.0});
    ParamItem& kind = theirs.SubItems.back();
    kind.strValues = {"PLA", "ABS", "PETG"};
    // Set B uses option 2, PETG, which the receiving tree does not have yet. Its index is only
    // valid after the merge has added that text too.
    kind.nValues = {0, 2, 1};
    AddChild(AddSection(other, 1, "S"), theirs);

    // The result counts the sets added, here B and C. Set A exists in both, so it keeps its 1.0
    // and does not take the 10.0.
    EXPECT_EQ(mine.MergeValueByOtherTree(other), 2);
    const ParamItem* list = mine.GetItem("Mats");
    EXPECT_EQ(list->strValues, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(list->SubItems.front().dValues, (std::vector<double>{1.0, 20.0, 30.0}));
    const ParamItem& mk = list->SubItems.back();
    EXPECT_EQ(mk.strValues, (std::vector<std::string>{"PLA", "ABS", "PETG"}));
    EXPECT_EQ(mk.nValues, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_TRUE(list->IsSetIntegrity());
    // All sets are present now, so merging the same tree again adds nothing.
    EXPECT_EQ(mine.MergeValueByOtherTree(other), 0);
}

TEST(ParamTreeCopy, CopiesAreIndependent)
{
    ParamTree base;
    ParamItem& s1 = AddSection(base, 1, "One");
    ParamItem thick = MakeItem("Layer Thick", ParamType::Double);
    thick.dValues = {0.2};
    AddChild(s1, thick);
    AddChild(s1, MakeSetList({"A", "B"}, {1.0, 2.0}));
    ParamItem& s2 = AddSection(base, 2, "Two");
    ParamItem speed = MakeItem("Speed", ParamType::Int);
    speed.nValues = {50};
    AddChild(s2, speed);
    // The set list was copied in together with its children, so their Parent pointers must be set
    // for the list's final place before Temp can find its current set.
    base.UpdateParentPointer();

    // Copies share storage until one of them writes.
    ParamTree a(base);
    ParamTree b = a;
    // SharedCount gives the number of shared sections, not of trees, so 2 means that both sections
    // are still shared.
    EXPECT_EQ(a.m_Root.SharedCount(), 2u);
    // The write gives this tree its own copy of section 1, so the other two trees keep 0.2.
    EXPECT_TRUE(a.SetItemDoubleValue("Layer Thick", 0.3));
    EXPECT_EQ(GetDoubleParam(base, "Layer Thick", 0), 0.2);
    EXPECT_EQ(GetDoubleParam(b, "Layer Thick", 0), 0.2);
    EXPECT_EQ(GetDoubleParam(a, "Layer Thick", 0), 0.3);

    // A per-set item reads the set index of its own tree's list.
    b.GetItem("Mats")->nValues[0] = 1;
    EXPECT_EQ(GetDoubleParam(b, "Temp", 0), 2.0);
    EXPECT_EQ(GetDoubleParam(a, "Temp", 0), 1.0);
    // The parent pointer must lead to the list inside the same tree; otherwise Temp would follow
    // the set index of another copy.
    EXPECT_EQ(b.GetItem("Temp")->Parent, b.GetItem("Mats"));

    // A pointer handed out before a copy never writes into the copy.
    ParamItem* sp = a.GetItem("Speed");
    ParamTree c(a);
    // The pointer was handed out before c was made, so c must have received its own copy of
    // section 2 instead of sharing it. That is why c still reads 50 after this write.
    sp->nValues[0] = 99;
    EXPECT_EQ(GetIntParam(c, "Speed", 0), 50);
    EXPECT_EQ(GetIntParam(a, "Speed", 0), 99);
    EXPECT_EQ(a.GetItem("Speed"), sp);   // and it stays valid in its tree
    // Iterating over a root that is not const also hands out mutable sections, so they must be
    // separated from the other copies before Tip is written.
    for (auto& [id, sec] : c.m_Root) sec.Tip = "changed " + std::to_string(id);
    EXPECT_EQ(base.m_Root.Get(1)->Tip, "");
    EXPECT_EQ(c.m_Root.Get(2)->Tip, "changed 2");

    // Moves keep items in place.
    const ParamItem* before = c.GetItem("Speed");
    ParamTree moved(std::move(c));
    EXPECT_EQ(moved.GetItem("Speed"), before);

    // Sections taken by mask.
    ParamTree target;
    AddSection(target, 2, "Kept");
    // Section ids act as bits of the mask. 8 has no bit in common with ids 1 and 2, so nothing is
    // taken and the target stays as it was.
    EXPECT_FALSE(base.GetSection(8, target));
    EXPECT_EQ(target.m_Root.size(), 1u);
    // Mask 3 covers ids 1 and 2. The target already has a section 2, which is kept, so only
    // section 1 is added.
    EXPECT_TRUE(base.GetSection(3, target));
    EXPECT_EQ(target.m_Root.Get(2)->Desc, "Kept");
    EXPECT_TRUE(target.SetItemDoubleValue("Layer Thick", 0.5));
    EXPECT_EQ(GetDoubleParam(base, "Layer Thick", 0), 0.2);
}

TEST(ParamTreeCopy, ManyThreadsReadOneFreshCopy)
{
    ParamTree base;
    ParamItem& s = AddSection(base, 1, "S");
    for (int i = 0; i < 200; ++i) {
        ParamItem it = MakeItem("V" + std::to_string(i), ParamType::Int);
        it.nValues = {i};
        AddChild(s, it);
    }
    // The index is built only once per tree, so every round needs new copies to bring the threads
    // together at the first lookup again.
    for (int round = 0; round < 20; ++round) {
        // One fresh tree read by all threads, and fresh copies sharing its
        // section read by one thread each: no index is built yet.
        const ParamTree copy(base);
        std::vector<ParamTree> own(6, copy);
        // All threads may raise the counter at once, so it is atomic.
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < 6; ++k)
            threads.emplace_back([&copy, &own, &bad, k] {
                for (int i = 0; i < 200; ++i) {
                    // The start is shifted by 31 for each thread, from 0 up to 155, so different
                    // names are looked up at the same time while each thread still covers all 200.
                    int n = (i + k * 31) % 200;
                    if (GetIntParam(copy, "V" + std::to_string(n), -1) != n) ++bad;
                    if (GetIntParam(own[k], "V" + std::to_string(n), -1) != n) ++bad;
                }
            });
        // The threads use the trees and the counter by reference, so they must end before the
        // result is read and the round's objects are destroyed.
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(bad.load(), 0);
    }
}

TEST(ParamAccess, MissingItemsAndValuesGiveNoticeAndDefault)
{
    ParamTree t;
    ParamItem& s = AddSection(t, 1, "S");
    ParamItem txt = MakeItem("Name", ParamType::Text);   // no value
    AddChild(s, txt);
    // Names already reported are remembered outside the tree, so without this reset an earlier
    // test in the same process could have used up a notice.
    ResetSettingNotices();
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetStrParam(t, "Name", "dflt"), "dflt");
    // A missing item gives two lines, one from the tree's lookup and one from the access function.
    // Name exists but has no value, so it gives only the second kind.
    EXPECT_EQ(GetDoubleParam(t, "Nope", 1.5), 1.5);
    // Name was already reported as a str parameter; the int notice is kept apart and is still
    // printed.
    EXPECT_EQ(GetIntParam(t, "Name", 3), 3);
    EXPECT_FALSE(t.SetItemIntValue("Nope", 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " *** Can't find str parameter: Name\n"
              "Can't find double item: Nope\n"
              " *** Can't find double parameter: Nope\n"
              " *** Can't find int parameter: Name\n"
              "Can't find item: Nope\n");
    // Each name is reported once: reading again prints nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetStrParam(t, "Name", "dflt"), "dflt");
    EXPECT_EQ(GetDoubleParam(t, "Nope", 1.5), 1.5);
    EXPECT_FALSE(t.SetItemIntValue("Nope", 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The link flag can be set on an item without any value; it only has to exist.
    EXPECT_TRUE(t.SetItemLink("Name", false));
    EXPECT_FALSE(t.GetItem("Name")->Link);
}

TEST(EngineNames, Tables)
{
    // Names are matched exactly, so case and a trailing blank both count.
    EXPECT_TRUE(IsGlobalParam("Slice Thick"));
    EXPECT_FALSE(IsGlobalParam("slice thick"));
    EXPECT_FALSE(IsGlobalParam("Slice Thick "));
    EXPECT_EQ(s_GlobalParams.size(), 27u);
    EXPECT_EQ(s_PrinterModelGroups.size(), 10u);
    EXPECT_EQ(s_PrinterModelGroups.at(10110),
              (std::vector<int32_t>{10001, 10002, 10006, 10102, 10007, 10008, 10107, 10108, 10109,
                                    10110}));
    EXPECT_EQ(s_PrinterModelGroups.at(10005), (std::vector<int32_t>{10104, 10105}));
    EXPECT_EQ(s_ProfileStartFlags, (std::vector<int32_t>{1, 5, 9, 16, 32}));
    for (const auto* table : {&s_EENABLE_DESC, &s_EMAT_DESC, &s_ESCALE_DESC, &s_EOFFSETX_DESC,
                              &s_EOFFSETY_DESC, &s_EOFFSETZ_DESC, &s_ESWITCH_DESC})
        EXPECT_EQ(table->size(), size_t(MAX_EXTRUDERS));
    // The tables count from 0 but the texts from 1, so entry 2 is for E3.
    EXPECT_EQ(s_EOFFSETZ_DESC[2], "E3 Offset Z");
    EXPECT_EQ(s_ESWITCH_DESC[1], "E2 Switch");
}

TEST(ParamTreeDeathTest, BrokenInvariantsStop)
{
    ParamTree t;
    ParamTree& same = t;
    // EXPECT_DEATH runs the statement in a child process and matches the text against its stderr,
    // so this process goes on with t unharmed.
    EXPECT_DEATH(t = same, "this != &p");
    ParamItem list = MakeSetList({"A"}, {1.0});
    // Temp needs the first entry of its list's nValues as the set index, so an empty list there
    // stops the program instead of giving a failed read.
    list.nValues.clear();
    double v = 0;
    EXPECT_DEATH(list.SubItems.front().GetCurDoubleValue(v), "Parent->nValues.empty");
}

TEST(ParamTreeWalk, PreOrderVectorsTabsAndItemSearch)
{
    ParamTree t;
    ParamItem& s2 = AddSection(t, 2, "S2");
    AddChild(s2, MakeItem("Z", ParamType::Int));
    ParamItem& s1 = AddSection(t, 1, "S1");
    ParamItem& tab = AddChild(s1, MakeItem("Tab", ParamType::Tab));
    ParamItem& group = AddChild(tab, MakeItem("G", ParamType::Group));
    ParamItem& x = AddChild(group, MakeItem("X", ParamType::Int));
    AddChild(tab, MakeItem("X", ParamType::Double));

    std::vector<const ParamItem*> all;
    // Items come in pre-order and sections by ascending id, so S1 leads although S2 was made
    // first.
    static_cast<const ParamTree&>(t).BuildItemVec(all);
    std::vector<std::string> names;
    for (const ParamItem* p : all) names.push_back(p->Desc);
    EXPECT_EQ(names, (std::vector<std::string>{"S1", "Tab", "G", "X", "X", "S2", "Z"}));
    std::vector<ParamItem*> sub{&s2};
    // The start item itself is included, so G and X join the entry already in the vector and make
    // three.
    t.BuildItemVec(sub, &group);
    EXPECT_EQ(sub.size(), 3u);   // appended, not cleared

    EXPECT_EQ(x.GetParentTab(), &tab);
    // The search for a tab begins with the item itself, so a tab is its own parent tab. A section
    // has no tab above it and gives null.
    EXPECT_EQ(tab.GetParentTab(), &tab);
    EXPECT_EQ(s1.GetParentTab(), nullptr);
    // Both items named X lie under this section. The walk enters G before it reaches the Double
    // item, so the Int one is returned.
    EXPECT_EQ(s1.GetItem("X"), &x);
    EXPECT_EQ(s1.GetItem("S1"), &s1);
    // Z is in the other section, and a lookup on an item covers only that item and what lies below
    // it.
    EXPECT_EQ(s1.GetItem("Z"), nullptr);
}
