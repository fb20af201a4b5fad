// Material profile record and its print sets.
#include "settings/materials/PrintMaterial.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps a filament's print sets in one list and finds, adds, removes, copies and lists them by
// printer type, nozzle, layer and quality, with small float tolerances. Lookups and inserts use
// the nested rule, counting and removal the flat one. The nozzle, layer and quality listings sort
// the list first, map the type through the group table and then depend on the sorted order.
// Adding, removing and copying sets first checks the lock code. GetHeadSet and GetNextSet share
// one cursor, which has to stay on this record's own list.
bool NearNozzle(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) < 0.01;
}

// Ten times finer than the nozzle band: 0.200 and 0.205 count as one nozzle but as two layers.
bool NearLayer(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) < 0.001;
}

// Nested rule: a negative nozzle ignores layer and quality, a negative layer
// ignores quality.
bool MatchesNested(const QM_tagMateriPrintSet& s, int type, float nozzle, float layer, int quality)
{
    // The type has no wildcard: -1 matches only sets stored with -1.
    if (s.p1 != type)
        return false;
    if (nozzle < 0)
        return true;
    if (!NearNozzle(s.p2, nozzle))
        return false;
    if (layer < 0)
        return true;
    if (!NearLayer(s.p3, layer))
        return false;
    return quality < 0 || s.p4 == quality;
}

// Flat rule: every non-negative argument narrows the choice on its own.
bool MatchesFlat(const QM_tagMateriPrintSet& s, int type, float nozzle, float layer, int quality)
{
    return s.p1 == type && (nozzle < 0 || NearNozzle(s.p2, nozzle)) &&
           (layer < 0 || NearLayer(s.p3, layer)) && (quality < 0 || s.p4 == quality);
}

} // namespace

QM_tagMateriPrintSet DefaultPrintSet()
{
    QM_tagMateriPrintSet s;
    std::memset(&s, 0, sizeof s);
    s.p1 = -1;
    s.p2 = 0.4f;
    s.p3 = 0.2f;
    s.p4 = 0;
    s.p5 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        s.p11[i] = 0.5f;
        s.p13[i] = 1.0f;
        s.p14[i] = 0;
    }
    s.p12[0] = 30.0f;
    s.p12[1] = 40.0f;
    s.p12[2] = 50.0f;
    s.p6 = 210;
    s.p7 = 220;
    s.p8 = 50;
    s.p9 = 20;
    s.p10 = 10;
    s.p15[0] = 1000.0f;
    s.p15[1] = 1500.0f;
    s.p15[2] = 2000.0f;
    s.p16 = 0.2f;
    s.p17 = 150.0f;
    s.p18 = 0.1f;
    s.p19 = 30.0f;
    s.p21 = 0.8f;
    s.p22 = 1.5f;
    s.p23 = 0.25f;
    s.p24 = 0.6f;
    s.p25 = 1.2f;
    s.p28 = 15.0f;
    s.p26 = 1;
    s.p27 = 0.02f;
    s.p29 = s.p30 = s.p31 = s.p32 = s.p33 = 1.0f;
    s.p34 = s.p35 = 0.01f;
    s.p36 = 1.0f;
    s.p37 = s.p38 = 0.01f;
    return s;
}

// Call it after p2, p11, p12 and p28 are filled, since the missing values derive from them. The
// default speeds 30, 40 and 50 give p29 30, p30 40, p31 32 and p32 50; a p29 of 2 or more is kept.
void QM_tagMateriPrintSet::VerifyNewParam()
{
    if (p29 < 2)
        p29 = p12[0];
    if (p30 < 2)
        p30 = p12[1];
    if (p31 < 2)
        p31 = static_cast<float>(p12[1] * 0.8);
    if (p32 < 2)
        p32 = p12[2];
    if (p33 < 2)
        p33 = 20.0f;
    if (p34 < 0.02)
        p34 = p11[1];
    if (p35 < 0.02)
        p35 = static_cast<float>(p11[1] * 0.8);
    if (p36 < 2)
        p36 = p28;
    // A 0.4 nozzle gives 0.63.
    if (p37 < 0.02)
        p37 = static_cast<float>(p2 * 1.2 + 0.15);
    if (p38 < 0.02)
        p38 = 3.5f;
}

// Values inside a band tie and the next field decides: nozzles 0.400 and 0.405 tie, so the set
// with layer 0.1 sorts before the one with 0.2.
bool ComparePrintSet(const QM_tagMateriPrintSet& a, const QM_tagMateriPrintSet& b)
{
    if (a.p1 != b.p1)
        return a.p1 < b.p1;
    const double a2 = a.p2, b2 = b.p2;
    if (a2 < b2 - 0.01)
        return true;
    if (a2 > b2 + 0.01)
        return false;
    const double a3 = a.p3, b3 = b.p3;
    if (a3 < b3 - 0.001)
        return true;
    if (a3 > b3 + 0.001)
        return false;
    return a.p4 < b.p4;
}

void CopyMatText34(char (&field)[34], const char* text)
{
    // Clearing first supplies the terminator, and it also means text must not point into field.
    std::memset(field, 0, sizeof field);
    if (!text)
        return;
    // Counting up to 33 tells a text that just fits from a longer one: 32 bytes stay whole, 33 or
    // more go through the cut.
    size_t len = 0;
    while (len < 33 && text[len] != '\0')
        ++len;
    if (len > 32) {
        len = 32;
        // Back up to the lead byte of a character split by the cut; a
        // character is at most four bytes, so at most three steps.
        size_t cut = len;
        for (int back = 0; back < 3 && cut > 0 &&
                           (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        // A three-byte character at bytes 31 to 33 has its middle byte at 32, so cut backs up to
        // 31 and 31 bytes are kept. If three steps reach no lead byte, the text is not valid UTF-8
        // and stays cut at 32.
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80)
            len = cut;
    }
    std::memcpy(field, text, len);
}

CPrintMaterial::CPrintMaterial()
    : ID(0), printTemp(210), platTemp(50), b6(50), density(1.05f), filaDia(1.7f), b10(1.0f),
      b11(50), b12(0), b13(0), b14(0), m2(0), typeFallback(1)
{
    CopyMatText34(name, "Undefine");
    CopyMatText34(manufacturer, "Quillmar");
    shrink[0] = shrink[1] = shrink[2] = 0.0f;
    std::memset(lockCode, 0, sizeof lockCode);
    m_Cursor = m_Sets.end();
}

// The plain members are uninitialised at this point, so operator= has to set each of them; a field
// added to the class must be added there too.
CPrintMaterial::CPrintMaterial(const CPrintMaterial& other)
{
    *this = other;
}

CPrintMaterial& CPrintMaterial::operator=(const CPrintMaterial& other)
{
    if (this == &other)
        return *this;
    ID = other.ID;
    std::memcpy(name, other.name, sizeof name);
    std::memcpy(manufacturer, other.manufacturer, sizeof manufacturer);
    printTemp = other.printTemp;
    platTemp = other.platTemp;
    b6 = other.b6;
    std::memcpy(shrink, other.shrink, sizeof shrink);
    density = other.density;
    filaDia = other.filaDia;
    b10 = other.b10;
    b11 = other.b11;
    b12 = other.b12;
    b13 = other.b13;
    b14 = other.b14;
    std::memcpy(lockCode, other.lockCode, sizeof lockCode);
    m2 = other.m2;
    typeFallback = other.typeFallback;
    m_Sets = other.m_Sets;
    // The other record's cursor points into its own list, so the target starts with no walk in
    // progress.
    m_Cursor = m_Sets.end();
    return *this;
}

CPrintMaterial::~CPrintMaterial() = default;

void CPrintMaterial::SetMatNameMFR(const char* nameText, const char* mfr)
{
    CopyMatText34(name, nameText);
    CopyMatText34(manufacturer, mfr);
}

// An empty lock code opens for every caller, even with a null code; otherwise the match is exact
// and case-sensitive.
bool CPrintMaterial::Unlocked(const char* code) const
{
    if (lockCode[0] == '\0')
        return true;
    return code && std::strcmp(code, lockCode) == 0;
}

// The group table is consulted once, not chained. The fallback comes second, so it tests the group
// ID rather than the type passed in. With typeFallback 0 a type without sets comes back unchanged.
int CPrintMaterial::ResolveType(int type) const
{
    auto g = s_PrinterTypeGroup.find(type);
    if (g != s_PrinterTypeGroup.end())
        type = g->second;
    if (typeFallback != 0 && !IsDefinedType(type))
        type = -1;
    return type;
}

// Returns -1 when locked, 0 when the first match was replaced and 1 when the set was appended. The
// set's own fields act as the filter, so a negative p2 matches the first set of that type.
int CPrintMaterial::AddOrUpdatePrintSet(QM_tagMateriPrintSet& set, char* code)
{
    if (!Unlocked(code))
        return -1;
    for (auto& s : m_Sets) {
        if (MatchesNested(s, set.p1, set.p2, set.p3, set.p4)) {
            s = set;
            return 0;
        }
    }
    m_Sets.push_back(set);
    return 1;
}

// The first match in list order wins, so sorting can change the answer to a loose query. The
// pointer refers to the stored set itself and dies when that set is removed.
QM_tagMateriPrintSet* CPrintMaterial::GetSet(int type, float nozzle, float layer, int quality)
{
    for (auto& s : m_Sets)
        if (MatchesNested(s, type, nozzle, layer, quality))
            return &s;
    return nullptr;
}

std::vector<QM_tagMateriPrintSet*> CPrintMaterial::GetMatchedSets(int type, float nozzle, float layer,
                                                                  int quality)
{
    std::vector<QM_tagMateriPrintSet*> out;
    for (auto& s : m_Sets)
        if (MatchesNested(s, type, nozzle, layer, quality))
            out.push_back(&s);
    return out;
}

// Nozzle -1 with layer 0.2 counts the 0.2 layers at every nozzle, where GetSet would ignore the
// layer.
int CPrintMaterial::GetSetCount(int type, float nozzle, float layer, int quality) const
{
    int n = 0;
    for (const auto& s : m_Sets)
        if (MatchesFlat(s, type, nozzle, layer, quality))
            ++n;
    return n;
}

// Returns 0 both when locked and when nothing matched.
int CPrintMaterial::RemoveSet(int type, float nozzle, float layer, int quality, const char* code)
{
    if (!Unlocked(code))
        return 0;
    int n = 0;
    for (auto it = m_Sets.begin(); it != m_Sets.end();) {
        if (MatchesFlat(*it, type, nozzle, layer, quality)) {
            // Erasing a node invalidates iterators to it, so a cursor standing there is moved to
            // the end first; GetNextSet would otherwise step from a dead iterator.
            if (it == m_Cursor)
                m_Cursor = m_Sets.end();
            it = m_Sets.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

// The nozzle must be a real diameter, as a negative one is no wildcard here. Returns the number of
// sets copied, or -1 when locked.
int CPrintMaterial::CopyPrinterSet(int srcType, int dstType, float nozzle, char* code)
{
    if (!Unlocked(code))
        return -1;
    // Collected first, so the walk does not meet sets that AddOrUpdatePrintSet appends to the same
    // list.
    std::vector<QM_tagMateriPrintSet> copies;
    for (const auto& s : m_Sets)
        if (s.p1 == srcType && NearNozzle(s.p2, nozzle))
            copies.push_back(s);
    for (auto& c : copies) {
        c.p1 = dstType;
        // The caller's code was checked above; the record's own code passes the second check.
        AddOrUpdatePrintSet(c, lockCode);
    }
    return static_cast<int>(copies.size());
}

void CPrintMaterial::SortSets()
{
    // list::sort is stable and relinks the nodes: pointers to sets stay valid.
    m_Sets.sort(ComparePrintSet);
}

void CPrintMaterial::GetPrintTypes(std::set<int>& types) const
{
    types.clear();
    for (const auto& s : m_Sets)
        types.insert(s.p1);
}

int CPrintMaterial::IsDefinedType(int type) const
{
    for (const auto& s : m_Sets)
        if (s.p1 == type)
            return 1;
    return 0;
}

// Appends without clearing out and compares with its last element, so values already there hide
// equal or smaller diameters.
void CPrintMaterial::GetNozzleDias(int type, std::vector<float>& out)
{
    SortSets();
    type = ResolveType(type);
    for (const auto& s : m_Sets) {
        if (s.p1 != type)
            continue;
        if (out.empty() || static_cast<double>(s.p2) > static_cast<double>(out.back()) + 0.01)
            out.push_back(s.p2);
    }
}

void CPrintMaterial::GetLayerThicks(int type, float nozzle, std::vector<float>& out)
{
    SortSets();
    type = ResolveType(type);
    const double noz = nozzle;
    for (const auto& s : m_Sets) {
        if (s.p1 < type)
            continue;
        // The list is sorted, so no later set can match; the nozzle break below rests on the same
        // order.
        if (s.p1 > type)
            break;
        if (s.p2 < noz - 0.01)
            continue;
        if (s.p2 > noz + 0.01)
            break;
        if (out.empty() || static_cast<double>(s.p3) > static_cast<double>(out.back()) + 0.001)
            out.push_back(s.p3);
    }
}

// Walks like GetLayerThicks but narrows by layer too; the std::set merges repeated qualities.
void CPrintMaterial::GetQualitys(int type, float nozzle, float layer, std::set<int>& out)
{
    SortSets();
    type = ResolveType(type);
    const double noz = nozzle;
    const double lay = layer;
    for (const auto& s : m_Sets) {
        if (s.p1 < type)
            continue;
        if (s.p1 > type)
            break;
        if (s.p2 < noz - 0.01)
            continue;
        if (s.p2 > noz + 0.01)
            break;
        if (s.p3 < lay - 0.01)
            continue;
        if (s.p3 > lay + 0.01)
            break;
        out.insert(s.p4);
    }
}

// Quality outranks printer: a -1 set with the requested quality beats the type's own set with
// quality 0. Null when all four lookups fail.
QM_tagMateriPrintSet* CPrintMaterial::GetBestMatchSet(int type, float nozzle, float layer, int quality)
{
    type = ResolveType(type);
    if (auto* s = GetSet(type, nozzle, layer, quality))
        return s;
    if (auto* s = GetSet(-1, nozzle, layer, quality))
        return s;
    if (auto* s = GetSet(type, nozzle, layer, 0))
        return s;
    return GetSet(-1, nozzle, layer, 0);
}

int CPrintMaterial::GetMatchedPrinterType(int type) const
{
    return ResolveType(type);
}

// Restarts the shared cursor, so two walks cannot be interleaved. Null when there are no sets.
QM_tagMateriPrintSet* CPrintMaterial::GetHeadSet()
{
    m_Cursor = m_Sets.begin();
    return m_Cursor == m_Sets.end() ? nullptr : &*m_Cursor;
}

QM_tagMateriPrintSet* CPrintMaterial::GetNextSet()
{
    // Incrementing end is undefined, so a finished walk keeps returning null.
    if (m_Cursor == m_Sets.end())
        return nullptr;
    ++m_Cursor;
    return m_Cursor == m_Sets.end() ? nullptr : &*m_Cursor;
}

bool CPrintMaterial::IsValidThickDia(QM_tagMateriPrintSet*) const
{
    return true;
}

int CPrintMaterial::VerifyData()
{
    // A diameter of 1.7 gives 28.9 / 2.89, about 10. The diameter must not be zero.
    b10 = static_cast<float>(28.9 / static_cast<double>(filaDia * filaDia));
    b6 = platTemp;
    b11 = 100;
    for (auto& s : m_Sets) {
        // The layer rounded to 0.01. std::trunc keeps absurd values defined.
        s.p3 = static_cast<float>(std::trunc((s.p3 + 0.005) * 100) / 100);
        // Layer 0.2, b10 10 and width 0.5 give 1.0.
        s.p5 = static_cast<float>(static_cast<double>(s.p3) * b10 * s.p11[0]);
        s.p23 = static_cast<float>(s.p2 * 0.5 + 0.05);
        s.p24 = static_cast<float>(s.p2 * 1.2 + 0.15);
        // Needs the two values just computed: a 0.4 nozzle gives 0.25 * 0.63 * 7, about 1.10.
        s.p25 = static_cast<float>(static_cast<double>(s.p23) * s.p24 * 7);
        for (float& acc : s.p15)
            if (acc <= 1000)
                acc = 1000.0f;
    }
    m_Cursor = m_Sets.end();
    return 1;
}
