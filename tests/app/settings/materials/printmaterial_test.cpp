/*
 * Exercises CPrintMaterial from its JSON text through its list of print sets to its static tables
 * and its ID creation. MakeSet and Add build the input: p1 to p4 act as the key of a set, while p6
 * carries a mark that tells which set a lookup returned. The text tests read and write records and
 * compare the outcome field by field, and the set tests change one list through lookups, copies
 * and removals. Editing calls take a code that must agree with the record's lockCode, and several
 * lookups reorder the list as a side effect.
 */
#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <random>
#include <string>

#include "settings/materials/PrintMaterial.h"
#include "materials_env.h"

namespace {

// VerifyNewParam runs while the set still holds the default key, so anything it derives from
// nozzle or layer reflects DefaultPrintSet and not the arguments. A test that needs values derived
// from its own key has to call VerifyData on the record.
QM_tagMateriPrintSet MakeSet(int type, float nozzle, float layer, int quality)
{
    QM_tagMateriPrintSet s = DefaultPrintSet();
    s.VerifyNewParam();
    s.p1 = type;
    s.p2 = nozzle;
    s.p3 = layer;
    s.p4 = quality;
    return s;
}

// Hands the record's own lockCode back as the edit code, so the addition is accepted on a locked
// record too. The mark lands in p6, which is not part of the key, so two calls that differ only in
// mark leave one set.
void Add(CPrintMaterial& m, int type, float nozzle, float layer, int quality, int mark = 0)
{
    QM_tagMateriPrintSet s = MakeSet(type, nozzle, layer, quality);
    s.p6 = mark;
    m.AddOrUpdatePrintSet(s, m.lockCode);
}

// ---- Reading the JSON text -------------------------------------------------

TEST(MaterialText, EmptyGroupElementGetsDefaultsAndDerivedValues)
{
    CPrintMaterial m;
    // The empty element still yields a complete set: the key falls back to type -1, nozzle 0.4,
    // layer 0.2 and quality 0, and the rest is filled in or derived.
    ASSERT_EQ(m.ReadMatFromJsonString(R"({"b2":"PLA","b3":"Q","group":[{}]})"), 1);
    ASSERT_EQ(m.SetCount(), 1u);
    const QM_tagMateriPrintSet& s = m.Sets().front();
    EXPECT_EQ(s.p1, -1);
    EXPECT_FLOAT_EQ(s.p2, 0.4f);
    EXPECT_FLOAT_EQ(s.p3, 0.2f);
    EXPECT_EQ(s.p4, 0);
    EXPECT_FLOAT_EQ(s.p29, 30);
    EXPECT_FLOAT_EQ(s.p30, 40);
    EXPECT_FLOAT_EQ(s.p31, 32);
    EXPECT_FLOAT_EQ(s.p32, 50);
    EXPECT_FLOAT_EQ(s.p33, 20);
    EXPECT_FLOAT_EQ(s.p34, 0.5f);
    EXPECT_FLOAT_EQ(s.p35, 0.4f);
    EXPECT_FLOAT_EQ(s.p36, 15);
    // Derived from the nozzle: 0.4 * 1.2 + 0.15 = 0.63.
    EXPECT_FLOAT_EQ(s.p37, 0.63f);
    EXPECT_FLOAT_EQ(s.p38, 3.5f);
    EXPECT_STREQ(m.name, "PLA");
    EXPECT_STREQ(m.manufacturer, "Q");
}

TEST(MaterialText, SetKeysOverrideDefaults)
{
    CPrintMaterial m;
    ASSERT_EQ(m.ReadMatFromJsonString(
                  R"({"b2":"A","b3":"B","group":[{"p2":0.6,"p37":0,"p11":[0.4],"p14":[1,2,3,4]}]})"),
              1);
    const QM_tagMateriPrintSet& s = m.Sets().front();
    // A zero in the text counts as not given, so p37 is derived again from the nozzle in the same
    // element: 0.6 * 1.2 + 0.15 = 0.87.
    EXPECT_FLOAT_EQ(s.p37, 0.87f);
    EXPECT_FLOAT_EQ(s.p11[0], 0.4f);
    // An array that is too short replaces only the leading entries; the others keep their default
    // of 0.5.
    EXPECT_FLOAT_EQ(s.p11[1], 0.5f);
    EXPECT_FLOAT_EQ(s.p11[2], 0.5f);
    // The text gives four numbers, but the writer puts out three for p14, so the fourth has no
    // place and must not disturb the first three.
    EXPECT_EQ(s.p14[0], 1);
    EXPECT_EQ(s.p14[2], 3);
}

// The result and the set count are independent: without a manufacturer the reader returns 0, yet
// the one set it read stays in the record. A caller therefore can't take 0 to mean an empty
// record.
TEST(MaterialText, ResultCodes)
{
    struct Case
    {
        const char* text;
        int result;
        size_t sets;
    };
    const Case cases[] = {
        {R"({"b2":"PLA","b3":"Q"})", 0, 0},                 // no group
        {R"({"b2":"PLA","b3":"Q","group":[]})", 1, 0},      // empty group
        {R"({"b2":"PLA","b3":"Q","group":{}})", 0, 0},      // group not an array
        {R"({"b2":"PLA","group":[{}]})", 0, 1},             // no manufacturer: sets still read
        {R"({"b2":5,"b3":"Q","group":[]})", 0, 0},          // name not a string
        {R"(not json)", 0, 0},
        {R"([1,2])", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh record for each text, so that sets left by one case can't count in the next.
        CPrintMaterial m;
        EXPECT_EQ(m.ReadMatFromJsonString(c.text), c.result) << c.text;
        EXPECT_EQ(m.SetCount(), c.sets) << c.text;
    }
    CPrintMaterial m;
    // A null pointer is answered like unreadable text, with 0.
    EXPECT_EQ(m.ReadMatFromJsonString(nullptr), 0);
}

// Values of the wrong type don't fail the read, which still returns 1. Single values fall to 0 or
// an empty string, while an array field given something else keeps its usual content, as p12 does
// with 30.
TEST(MaterialText, WrongValueTypesReadAsZeroOrNothing)
{
    CPrintMaterial m;
    ASSERT_EQ(m.ReadMatFromJsonString(
                  R"({"m1":7,"b2":"A","b3":"B","b4":"hot","b9":3,"group":[{"p12":"x","p6":true}]})"),
              1);
    // A record whose temperature was never set is written with 210, so the 0 shows that the string
    // "hot" overwrote that number and was not skipped.
    EXPECT_EQ(m.printTemp, 0);
    EXPECT_STREQ(m.lockCode, "");
    EXPECT_FLOAT_EQ(m.shrink[0], 0);
    const QM_tagMateriPrintSet& s = m.Sets().front();
    EXPECT_FLOAT_EQ(s.p12[0], 30);
    EXPECT_EQ(s.p6, 0);
}

TEST(MaterialText, LongNamesKeepTheirFirst32Bytes)
{
    const std::string forty(40, 'N');
    // The tail uses another letter, so the check on lockCode proves that the first 32 bytes
    // survive and not the last.
    const std::string code40 = std::string(32, 'a') + "bbbbbbbb";
    CPrintMaterial m;
    ASSERT_EQ(m.ReadMatFromJsonString(
                  ("{\"m1\":\"" + code40 + "\",\"b2\":\"" + forty + "\",\"b3\":\"" + forty + "\",\"group\":[]}")
                      .c_str()),
              1);
    EXPECT_EQ(std::string(m.name), std::string(32, 'N'));
    EXPECT_EQ(std::string(m.manufacturer), std::string(32, 'N'));
    EXPECT_EQ(std::string(m.lockCode), std::string(32, 'a'));
    EXPECT_EQ(m.name[32], '\0');
    // The byte after the terminator must be zero as well, because WriteThenReadGivesTheSameRecord
    // compares the whole buffers with memcmp.
    EXPECT_EQ(m.name[33], '\0');
}

TEST(MaterialText, CutNeverSplitsAUtf8Character)
{
    // 40 two-byte letters: 80 bytes, cut to 16 whole letters.
    QString twoByte(40, QChar(0x00E9));
    // One ASCII letter first moves every boundary by one byte.
    const std::string shifted = "a" + twoByte.toUtf8().toStdString();
    for (const std::string& text : {twoByte.toUtf8().toStdString(), shifted}) {
        CPrintMaterial m;
        // The manufacturer is two three-byte characters, 6 bytes in all, and so must come through
        // uncut.
        m.SetMatNameMFR(text.c_str(), "\xE2\x82\xAC\xE2\x82\xAC");
        const std::string kept(m.name);
        EXPECT_LE(kept.size(), 32u);
        // The plain text keeps 16 * 2 = 32 bytes. The shifted one keeps 1 + 15 * 2 = 31, because
        // byte 32 would be the first half of a letter.
        EXPECT_GE(kept.size(), 31u);
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        // Decodes back without a replacement character.
        EXPECT_EQ(QString::fromUtf8(kept.c_str()).toUtf8().toStdString(), kept);
        EXPECT_FALSE(QString::fromUtf8(kept.c_str()).contains(QChar(0xFFFD)));
        EXPECT_STREQ(m.manufacturer, "\xE2\x82\xAC\xE2\x82\xAC");
    }
}

// The first two elements share type, nozzle, layer and quality, the last three by default, so the
// second replaces the first in its place. The third has another type and is added, which makes two
// sets out of three elements.
TEST(MaterialText, EqualSetsInOneGroupLeaveTheSecond)
{
    CPrintMaterial m;
    ASSERT_EQ(m.ReadMatFromJsonString(
                  R"({"b2":"A","b3":"B","group":[{"p1":10102,"p6":200},{"p1":10102,"p6":230},{"p1":-1}]})"),
              1);
    ASSERT_EQ(m.SetCount(), 2u);
    // Type -1 would sort before 10102, so finding 10102 in front shows that reading keeps the
    // order of the text.
    EXPECT_EQ(m.Sets().front().p1, 10102);
    EXPECT_EQ(m.Sets().front().p6, 230);
}

// Feeds 2000 damaged copies of a valid text to the reader. Whatever the damage, the result must be
// 0 or 1, no more than the original four sets may appear, and the names must stay terminated.
TEST(MaterialText, DamagedTextsNeverBreakTheReader)
{
    CPrintMaterial m;
    m.SetMatNameMFR("PLA", "Quillmar");
    // Layer and quality both change with q, so the four calls give four distinct sets.
    for (int q = 0; q < 4; ++q)
        Add(m, 10102, 0.4f, 0.1f + 0.05f * q, q);
    std::string text;
    m.SaveMatToJsonString(text);
    // The seed is fixed and the sequence of mt19937 is laid down by the standard, so a failing
    // iteration comes back on the next run.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 2000; ++iter) {
        std::string t = text;
        if (iter % 2 == 0) {
            // The remainder is below the size, so the text always loses at least one byte and can
            // become empty.
            t.resize(rng() % t.size());
        } else {
            // Overwrites one to six bytes, possibly the same one twice. A zero byte among them
            // ends the text early for the reader, since it gets c_str().
            for (int f = 1 + static_cast<int>(rng() % 6); f > 0; --f)
                t[rng() % t.size()] = static_cast<char>(rng() % 256);
        }
        CPrintMaterial r;
        const int result = r.ReadMatFromJsonString(t.c_str());
        EXPECT_GE(result, 0);
        EXPECT_LE(result, 1);
        EXPECT_LE(r.SetCount(), 4u);
        EXPECT_EQ(r.name[32], '\0');
        EXPECT_EQ(r.lockCode[32], '\0');
    }
}

// ---- Writing the JSON text -------------------------------------------------

TEST(MaterialText, WriterKeyOrderAndNumberForm)
{
    CPrintMaterial m;
    m.SetMatNameMFR("PLA Basic", "Quillmar");
    Add(m, 10102, 0.4f, 0.2f, 0);
    std::string out;
    EXPECT_EQ(m.SaveMatToJsonString(out), 0);
    // The search starts inside "Basic", past the one space that belongs to the name, so any later
    // space would come from the writer's formatting.
    EXPECT_EQ(out.find(' ', out.find("Basic") + 1), std::string::npos);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    const char* keys[] = {"\"m1\"", "\"m2\"", "\"b1\"", "\"b2\"", "\"b3\"", "\"b4\"", "\"b5\"",
                          "\"b6\"", "\"b7\"", "\"b8\"", "\"b9\"", "\"b10\"", "\"b11\"", "\"b12\"",
                          "\"b13\"", "\"b14\"", "\"group\""};
    // Holds the position after the start of the previous key, so that 0 can stand for no key yet.
    // The quotes in each key keep "b1" from being found in "b10".
    size_t last = 0;
    for (const char* k : keys) {
        const size_t at = out.find(k);
        ASSERT_NE(at, std::string::npos) << k;
        EXPECT_GT(at + 1, last) << k;
        last = at + 1;
    }
    // rfind with position 0 can only match at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(out.rfind("{\"m1\":\"\",\"m2\":0,\"b1\":0,\"b2\":\"PLA Basic\"", 0), 0u) << out;
    EXPECT_NE(out.find("\"b4\":210,"), std::string::npos) << out;
    // The float is widened to double and written with 17 significant digits, so 0.4f shows its
    // stored value. That many digits let the exact comparisons in WriteThenReadGivesTheSameRecord
    // hold.
    EXPECT_NE(out.find("\"p1\":10102,\"p2\":0.40000000596046448,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"p14\":[0,0,0]"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"p20\""), std::string::npos);
    const size_t p19 = out.find("\"p19\""), p21 = out.find("\"p21\""), p26 = out.find("\"p26\""),
                 p27 = out.find("\"p27\""), p28 = out.find("\"p28\""), p38 = out.find("\"p38\"");
    EXPECT_LT(p19, p21);
    EXPECT_LT(p26, p27);
    EXPECT_LT(p27, p28);
    EXPECT_LT(p28, p38);
}

TEST(MaterialText, VerifyDataRecomputesDerivedValues)
{
    CPrintMaterial m;
    m.platTemp = 65;
    m.filaDia = 1.75f;
    QM_tagMateriPrintSet a = MakeSet(-1, 0.4f, 0.149f, 0);
    // One value below 1000, one above and one equal to it: only the 800 is raised, to 1000.
    a.p15[0] = 800;
    a.p15[1] = 2500;
    a.p15[2] = 1000;
    QM_tagMateriPrintSet b = MakeSet(-1, 0.6f, 0.144f, 0);
    m.AddOrUpdatePrintSet(a, m.lockCode);
    m.AddOrUpdatePrintSet(b, m.lockCode);
    EXPECT_EQ(m.VerifyData(), 1);
    EXPECT_EQ(m.b6, 65);
    EXPECT_EQ(m.b11, 100);
    // For a filament of 1.75 this is 28.9 / 3.0625, about 9.44. Set a's p5 below is built on it.
    EXPECT_FLOAT_EQ(m.b10, static_cast<float>(28.9 / (1.75f * 1.75f)));
    const QM_tagMateriPrintSet& s = m.Sets().front();
    const QM_tagMateriPrintSet& t = m.Sets().back();
    // Layers are rounded to two decimals: 0.149 becomes 0.15 and 0.144 becomes 0.14.
    EXPECT_FLOAT_EQ(s.p3, 0.15f);
    EXPECT_FLOAT_EQ(t.p3, 0.14f);
    EXPECT_FLOAT_EQ(s.p15[0], 1000);
    EXPECT_FLOAT_EQ(s.p15[1], 2500);
    EXPECT_FLOAT_EQ(s.p15[2], 1000);
    // With a nozzle of 0.6, p23 is 0.35 and p24 is 0.87, so p25 is 0.35 * 0.87 * 7, about 2.13.
    EXPECT_FLOAT_EQ(t.p23, 0.6f * 0.5f + 0.05f);
    EXPECT_FLOAT_EQ(t.p24, 0.6f * 1.2f + 0.15f);
    EXPECT_FLOAT_EQ(t.p25, t.p23 * t.p24 * 7);
    // Uses the rounded layer 0.15 and not the 0.149 that was put in, so VerifyData has to round p3
    // and compute b10 before it gets to p5.
    EXPECT_FLOAT_EQ(s.p5, 0.15f * m.b10 * 0.5f);
}

TEST(MaterialText, WriteThenReadGivesTheSameRecord)
{
    CPrintMaterial m;
    // Set before the print sets are added; the calls below then pass the same code and are let
    // through.
    std::strcpy(m.lockCode, mattest::kPellanCode);
    m.m2 = 7000;
    m.ID = 0x02040A11;
    m.SetMatNameMFR("PETG \xC3\xA9t\xC3\xA9", "Pellan3D");
    m.printTemp = 235;
    m.platTemp = 80;
    m.shrink[0] = 0.0031f;
    m.shrink[2] = -0.002f;
    m.density = 1.27f;
    m.filaDia = 1.75f;
    m.b12 = 0.1f;
    m.b14 = 3.3f;
    for (int q = 0; q < 3; ++q) {
        // Type, nozzle, layer and quality all move with q, which keeps the three sets apart in the
        // list.
        QM_tagMateriPrintSet s = MakeSet(10110 + q, 0.4f + q * 0.2f, 0.1f + q * 0.05f, q);
        s.p11[2] = 0.45f + q;
        s.p12[1] = 47.3f;
        s.p14[1] = -5 + q;
        s.p15[1] = 4321.5f;
        s.p16 = 0.17f;
        s.p27 = 0.013f;
        s.p33 = 8.5f;
        s.p38 = 2.25f;
        m.AddOrUpdatePrintSet(s, m.lockCode);
    }
    std::string text;
    m.SaveMatToJsonString(text);

    CPrintMaterial r;
    ASSERT_EQ(r.ReadMatFromJsonString(text.c_str()), 1);
    EXPECT_EQ(r.ID, m.ID);
    // Compares the whole buffer, including the bytes after the terminator, so leftovers from a
    // longer name would show.
    EXPECT_EQ(std::memcmp(r.name, m.name, sizeof r.name), 0);
    EXPECT_EQ(std::memcmp(r.manufacturer, m.manufacturer, sizeof r.name), 0);
    EXPECT_EQ(std::memcmp(r.lockCode, m.lockCode, sizeof r.lockCode), 0);
    EXPECT_EQ(r.m2, m.m2);
    EXPECT_EQ(r.printTemp, m.printTemp);
    EXPECT_EQ(r.platTemp, m.platTemp);
    EXPECT_EQ(r.b6, m.b6);
    EXPECT_EQ(std::memcmp(r.shrink, m.shrink, sizeof r.shrink), 0);
    EXPECT_EQ(r.density, m.density);
    EXPECT_EQ(r.filaDia, m.filaDia);
    EXPECT_EQ(r.b10, m.b10);
    EXPECT_EQ(r.b11, m.b11);
    EXPECT_EQ(r.b12, m.b12);
    EXPECT_EQ(r.b14, m.b14);
    // Must be an ASSERT: the loop below advances an iterator of r once for each set of m and would
    // run past the end if r had fewer.
    ASSERT_EQ(r.SetCount(), m.SetCount());
    auto a = r.Sets().begin();
    for (const auto& s : m.Sets())
        EXPECT_EQ(std::memcmp(&*a++, &s, sizeof s), 0);
}

// ---- Print sets ------------------------------------------------------------

TEST(PrintSets, AddReplacesOnlyAnEqualSet)
{
    // The return value is 1 for a set that was added and 0 for one that replaced another; a
    // refused code gives -1, as EditLockRefusesWrongCodes shows.
    CPrintMaterial m;
    QM_tagMateriPrintSet s = MakeSet(10102, 0.4f, 0.2f, 0);
    EXPECT_EQ(m.AddOrUpdatePrintSet(s, m.lockCode), 1);
    struct Case
    {
        int type;
        float nozzle, layer;
        int quality;
        int result;
    };
    const Case cases[] = {
        {10102, 0.405f, 0.2005f, 0, 0},  // within the tolerances: replaces
        {10102, 0.42f, 0.2f, 0, 1},      // other nozzle
        {10102, 0.4f, 0.202f, 0, 1},     // other layer
        {10102, 0.4f, 0.2f, 1, 1},       // other quality
        {10001, 0.4f, 0.2f, 0, 1},       // other type (no group resolution here)
    };
    // The first case replaces the stored key too, so the later ones are measured against nozzle
    // 0.405 and layer 0.2005. Nozzle 0.42 is then 0.015 away and layer 0.202 is 0.0015 away, and
    // both still count as different.
    for (const Case& c : cases) {
        QM_tagMateriPrintSet t = MakeSet(c.type, c.nozzle, c.layer, c.quality);
        t.p6 = 111;
        EXPECT_EQ(m.AddOrUpdatePrintSet(t, m.lockCode), c.result) << c.type << " " << c.nozzle;
    }
    // One set from the start plus the four cases that return 1.
    EXPECT_EQ(m.SetCount(), 5u);
    EXPECT_EQ(m.Sets().front().p6, 111);
    EXPECT_FLOAT_EQ(m.Sets().front().p2, 0.405f);

    // A nozzle of -1 replaces the first set of the type.
    QM_tagMateriPrintSet any = MakeSet(10102, -1, 0.3f, 3);
    // Layer 0.3 and quality 3 match no stored set here, so with nozzle -1 they play no part in the
    // search; they only become the new key.
    EXPECT_EQ(m.AddOrUpdatePrintSet(any, m.lockCode), 0);
    EXPECT_EQ(m.Sets().front().p4, 3);
    EXPECT_EQ(m.SetCount(), 5u);
}

TEST(PrintSets, EditLockRefusesWrongCodes)
{
    CPrintMaterial m;
    // Added while the record has no lock, so that the refused calls below have a set they could
    // wrongly change.
    Add(m, -1, 0.4f, 0.2f, 0);
    std::strcpy(m.lockCode, mattest::kQuillmarCode);
    QM_tagMateriPrintSet s = MakeSet(10102, 0.4f, 0.2f, 0);
    char wrong[] = "00000000000000000000000000000000";
    EXPECT_EQ(m.AddOrUpdatePrintSet(s, wrong), -1);
    EXPECT_EQ(m.AddOrUpdatePrintSet(s, nullptr), -1);
    // RemoveSet reports how many sets it removed, so a refusal looks the same as no match: 0,
    // where the other two calls return -1.
    EXPECT_EQ(m.RemoveSet(-1, -1, -1, -1, wrong), 0);
    EXPECT_EQ(m.CopyPrinterSet(-1, 10102, 0.4f, wrong), -1);
    EXPECT_EQ(m.SetCount(), 1u);
    char right[33];
    std::strcpy(right, mattest::kQuillmarCode);
    EXPECT_EQ(m.AddOrUpdatePrintSet(s, right), 1);
    EXPECT_EQ(m.CopyPrinterSet(10102, 10110, 0.4f, right), 1);
    EXPECT_EQ(m.RemoveSet(10102, -1, -1, -1, right), 1);
    // The right code lets all three calls through: one set grows to two, the copy for 10110 makes
    // three, and removing 10102 leaves two.
    EXPECT_EQ(m.SetCount(), 2u);
}

TEST(PrintSets, NestedAndFlatLookups)
{
    CPrintMaterial m;
    Add(m, 10102, 0.4f, 0.1f, 0, 1);
    Add(m, 10102, 0.4f, 0.2f, 2, 2);
    Add(m, 10102, 0.6f, 0.2f, 2, 3);
    Add(m, 10102, 0.4f, 0.3f, 2, 4);
    ASSERT_NE(m.GetSet(10102, 0.4f, -1, 2), nullptr);
    // GetSet reads its key from left to right and stops at the first -1: layer -1 makes it ignore
    // quality 2, so the first set with nozzle 0.4 wins although its quality is 0.
    EXPECT_EQ(m.GetSet(10102, 0.4f, -1, 2)->p6, 1);
    // GetSetCount checks each field by itself, and -1 frees only that one. The same arguments
    // therefore count the two sets of quality 2, marks 2 and 4.
    EXPECT_EQ(m.GetSetCount(10102, 0.4f, -1, 2), 2);
    EXPECT_EQ(m.GetSetCount(10102, -1, 0.2f, -1), 2);
    EXPECT_EQ(m.GetMatchedSets(10102, -1, 0.2f, 7).size(), 4u);  // nested: nozzle -1 ignores the rest
    EXPECT_EQ(m.GetMatchedSets(10102, 0.4f, 0.2f, -1).size(), 1u);
    EXPECT_EQ(m.GetSet(10102, 0.4f, 0.2f, 1), nullptr);
    // RemoveSet follows the flat rule as well: marks 2, 3 and 4 go, and the set of quality 0
    // stays.
    EXPECT_EQ(m.RemoveSet(10102, -1, -1, 2, m.lockCode), 3);
    EXPECT_EQ(m.SetCount(), 1u);
}

TEST(PrintSets, BestMatchResolvesGroupsAndFallsBack)
{
    CPrintMaterial m;
    Add(m, 10102, 0.4f, 0.2f, 0, 1);
    Add(m, -1, 0.4f, 0.2f, 0, 2);
    ASSERT_NE(m.GetBestMatchSet(10001, 0.4f, 0.2f, 0), nullptr);
    // Type 10001 has no sets of its own and resolves to 10102.
    EXPECT_EQ(m.GetBestMatchSet(10001, 0.4f, 0.2f, 0)->p6, 1);
    EXPECT_EQ(m.GetMatchedPrinterType(10001), 10102);
    EXPECT_EQ(m.GetMatchedPrinterType(10115), -1);
    // Type 10115 resolves to no type that has sets, so the set of type -1 serves.
    EXPECT_EQ(m.GetBestMatchSet(10115, 0.4f, 0.2f, 0)->p6, 2);
    // Quality 3 is missing: the "Normal" set of the type serves.
    EXPECT_EQ(m.GetBestMatchSet(10001, 0.4f, 0.2f, 3)->p6, 1);
    // There is no fallback for the nozzle: without a set near 0.8 the answer is null.
    EXPECT_EQ(m.GetBestMatchSet(10001, 0.8f, 0.2f, 0), nullptr);
    m.typeFallback = 0;
    // With typeFallback off, GetMatchedPrinterType returns the type it was given, while
    // GetBestMatchSet still ends at the set of type -1.
    EXPECT_EQ(m.GetMatchedPrinterType(10115), 10115);
    EXPECT_EQ(m.GetBestMatchSet(10115, 0.4f, 0.2f, 0)->p6, 2);
}

TEST(PrintSets, ChoiceListsMergeNearValuesAndSort)
{
    CPrintMaterial m;
    Add(m, 10102, 0.6f, 0.2f, 0);
    Add(m, 10102, 0.405f, 0.2005f, 3);
    Add(m, 10102, 0.4f, 0.1f, 0);
    Add(m, -1, 0.8f, 0.4f, 0);
    Add(m, 10102, 0.4f, 0.2f, 1);
    Add(m, 10110, 0.4f, 0.2f, 2);

    std::vector<float> dias;
    m.GetNozzleDias(10001, dias);
    // Of 0.4, 0.405 and 0.6 the first two merge into the smaller one. The 0.8 belongs to type -1
    // and is left out, because 10102 has sets of its own.
    ASSERT_EQ(dias.size(), 2u);
    EXPECT_FLOAT_EQ(dias[0], 0.4f);
    EXPECT_FLOAT_EQ(dias[1], 0.6f);

    std::vector<float> layers;
    m.GetLayerThicks(10102, 0.4f, layers);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_FLOAT_EQ(layers[0], 0.1f);
    EXPECT_FLOAT_EQ(layers[1], 0.2f);

    std::set<int> q;
    m.GetQualitys(10102, 0.4f, 0.2f, q);
    // Quality 3 is stored with 0.405 and 0.2005 and is still found for 0.4 and 0.2. Quality 2
    // belongs to type 10110 and stays out.
    EXPECT_EQ(q, (std::set<int>{1, 3}));

    // A type without sets falls back to -1.
    dias.clear();
    m.GetNozzleDias(10115, dias);
    ASSERT_EQ(dias.size(), 1u);
    EXPECT_FLOAT_EQ(dias[0], 0.8f);

    // The lookups sorted the list.
    std::vector<int> types;
    for (const auto& s : m.Sets())
        types.push_back(s.p1);
    EXPECT_EQ(types, (std::vector<int>{-1, 10102, 10102, 10102, 10102, 10110}));
    std::set<int> all;
    m.GetPrintTypes(all);
    EXPECT_EQ(all, (std::set<int>{-1, 10102, 10110}));
}

TEST(PrintSets, SortOrdersAndKeepsPointers)
{
    CPrintMaterial m;
    Add(m, 10110, 0.4f, 0.2f, 0, 1);
    Add(m, 10102, 0.6f, 0.2f, 0, 2);
    Add(m, 10102, 0.4f, 0.3f, 0, 3);
    Add(m, 10102, 0.4f, 0.2f, 1, 4);
    Add(m, 10102, 0.4f, 0.2f, 0, 5);
    // Taken before the sort; the pointer must still lead to the same set afterwards, so sorting
    // may not move the contents of sets between their places.
    QM_tagMateriPrintSet* p = m.GetSet(10102, 0.6f, 0.2f, 0);
    m.SortSets();
    std::vector<int> marks;
    for (auto* s = m.GetHeadSet(); s; s = m.GetNextSet())
        marks.push_back(s->p6);
    // Ordered by type, then nozzle, then layer, then quality: 5 and 4 differ only in quality, 3
    // has the thicker layer, 2 the larger nozzle and 1 the higher type.
    EXPECT_EQ(marks, (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(p->p6, 2);
    // GetHeadSet starts a cursor kept in the record and GetNextSet moves it on; once past the end,
    // further calls go on returning null.
    EXPECT_EQ(m.GetNextSet(), nullptr);
    EXPECT_TRUE(ComparePrintSet(MakeSet(1, 0.4f, 0.2f, 0), MakeSet(1, 0.405f, 0.2f, 1)));
    EXPECT_FALSE(ComparePrintSet(MakeSet(1, 0.405f, 0.2f, 1), MakeSet(1, 0.4f, 0.2f, 0)));
}

TEST(PrintSets, CopyOwnsItsSets)
{
    CPrintMaterial m;
    Add(m, 10102, 0.4f, 0.2f, 0, 5);
    CPrintMaterial c(m);
    CPrintMaterial d;
    d = m;
    c.GetSet(10102, 0.4f, 0.2f, 0)->p6 = 99;
    d.RemoveSet(10102, -1, -1, -1, d.lockCode);
    EXPECT_EQ(m.GetSet(10102, 0.4f, 0.2f, 0)->p6, 5);
    EXPECT_EQ(m.SetCount(), 1u);
    EXPECT_EQ(c.SetCount(), 1u);
    // Self-assignment must come through and leave the list as it was, here empty.
    d = d;
    EXPECT_EQ(d.SetCount(), 0u);
}

TEST(PrintSets, CopyPrinterSetCopiesOneNozzle)
{
    CPrintMaterial m;
    Add(m, -1, 0.4f, 0.1f, 0);
    Add(m, -1, 0.4f, 0.2f, 0);
    Add(m, -1, 0.6f, 0.2f, 0);
    EXPECT_EQ(m.CopyPrinterSet(-1, 10102, 0.4f, m.lockCode), 2);
    EXPECT_EQ(m.GetSetCount(10102, -1, -1, -1), 2);
    EXPECT_EQ(m.CopyPrinterSet(-1, 10102, 0.4f, m.lockCode), 2);  // replaces
    // Three originals plus two copies. The second call again returns 2, because the result counts
    // copied sets whether they were added or replaced.
    EXPECT_EQ(m.SetCount(), 5u);
    EXPECT_EQ(m.CopyPrinterSet(-1, 10102, -1, m.lockCode), 0);  // no wildcard here
}

// ---- Tables ------------------------------------------------------------------

TEST(MaterialTables, NamesAndIndexes)
{
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(10001), "Orv Vega");
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(10109), "Orv Vega 2");
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(-1), "Default");
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(10135), "Orv Lark3");
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(12345), "Unknow printer");
    // The lookup is case-sensitive, and -1 means not found.
    EXPECT_EQ(CPrintMaterial::QualityIdx("normal"), -1);
    EXPECT_EQ(CPrintMaterial::QualityIdx("Normal"), 0);
    EXPECT_EQ(CPrintMaterial::QualityIdx("Custom3"), 6);
    EXPECT_EQ(CPrintMaterial::QualityName(3), "Turbo");
    EXPECT_EQ(CPrintMaterial::QualityName(7), "Unknow Quality");
    EXPECT_EQ(CPrintMaterial::QualityName(-1), "Unknow Quality");
    EXPECT_EQ(CPrintMaterial::s_PrinterTypeGroup.size(), 27u);
    EXPECT_EQ(CPrintMaterial::s_PrinterTypeNames.size(), 16u);
    const std::vector<int> types = CPrintMaterial::AllPrinterType();
    ASSERT_EQ(types.size(), 16u);
    EXPECT_EQ(types.front(), -1);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    EXPECT_EQ(CPrintMaterial::AllQuality(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CPrintMaterial::AllNozzleDia(10102).size(), 6u);
}

TEST(MaterialTables, LayersBelowTheNozzle)
{
    // The lists are compared as exact doubles, so the entries must equal the written decimals.
    // Adding 0.05 step by step would give 0.15000000000000002 for the third.
    EXPECT_EQ(CPrintMaterial::AllLayerThick(10102, 0.4),
              (std::vector<double>{0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35}));
    // The nozzle's own size is excluded: 0.2 is missing from the list for 0.2.
    EXPECT_EQ(CPrintMaterial::AllLayerThick(-1, 0.2), (std::vector<double>{0.05, 0.1, 0.15}));
    // Ten entries, where steps of 0.05 below 1.0 would give 19, so the table ends before this
    // nozzle limits it.
    EXPECT_EQ(CPrintMaterial::AllLayerThick(-1, 1.0).size(), 10u);
    EXPECT_TRUE(CPrintMaterial::AllLayerThick(-1, 0.05).empty());
}

// ---- Material IDs ------------------------------------------------------------

TEST(MaterialID, KnownBrandGetsItsNumberClassAndLock)
{
    CPrintMaterial m;
    m.SetMatNameMFR("PETG Tough", "quillmar");
    const int id = m.CreateMatID();
    EXPECT_EQ(id, m.ID);
    // The ID is packed by bytes: a top byte that is 0 for a known brand, then the brand number,
    // the material class and a low byte not checked here. This one has the form 0x000104xx.
    EXPECT_EQ((id >> 24) & 0xFF, 0);
    EXPECT_EQ((id >> 16) & 0xFF, 1);
    EXPECT_EQ((id >> 8) & 0xFF, 4);
    EXPECT_STREQ(m.lockCode, mattest::kQuillmarCode);
    // The brand is recognised whatever its case, and its spelling is replaced by the listed one.
    EXPECT_STREQ(m.manufacturer, "Quillmar");

    CPrintMaterial p;
    p.SetMatNameMFR("pla+", "pellan3d");
    const int pid = p.CreateMatID();
    EXPECT_EQ((pid >> 16) & 0xFF, 2);
    EXPECT_EQ((pid >> 8) & 0xFF, 1);
    EXPECT_STREQ(p.manufacturer, "Pellan3D");
    EXPECT_STREQ(p.lockCode, mattest::kPellanCode);

    // Corvex has no code configured: brand number, no lock.
    CPrintMaterial c;
    c.SetMatNameMFR("PCTG", "Corvex");
    // Any earlier code is put in first to show that CreateMatID clears it for a known brand
    // without a code.
    std::strcpy(c.lockCode, "x");
    const int cid = c.CreateMatID();
    EXPECT_EQ((cid >> 16) & 0xFF, 3);
    EXPECT_EQ((cid >> 8) & 0xFF, 5);
    EXPECT_STREQ(c.lockCode, "");
}

TEST(MaterialID, UnknownBrandGetsRandomRanges)
{
    // The ID is partly random, so one draw would prove little about the ranges.
    for (int i = 0; i < 50; ++i) {
        CPrintMaterial m;
        const std::string nm = "Mystery" + std::to_string(i);
        m.SetMatNameMFR(nm.c_str(), "Someone");
        std::strcpy(m.lockCode, mattest::kPellanCode);
        const int id = m.CreateMatID();
        EXPECT_EQ((id >> 16) & 0xFF, 255);
        EXPECT_GE((id >> 24) & 0xFF, 1);
        // At most 100 in the top byte also keeps the ID positive in a 32-bit int.
        EXPECT_LE((id >> 24) & 0xFF, 100);
        EXPECT_GE((id >> 8) & 0xFF, 64);
        // Unlike for Corvex above, the lock of an unknown brand is left alone.
        EXPECT_STREQ(m.lockCode, mattest::kPellanCode);
        EXPECT_STREQ(m.manufacturer, "Someone");
    }
}

}  // namespace
