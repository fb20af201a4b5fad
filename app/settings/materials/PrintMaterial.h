// A material profile: the basic data of one filament and its print sets, the
// tuned print parameters for one printer type, nozzle, layer thickness and
// quality. Also the static printer-type, quality, nozzle and layer tables the
// print-set lookups and the material databases use.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

struct cJSON;

// One print set. A plain record, copied bytewise; the field order is the
// memory order the profile tools rely on. There is no p20.
struct QM_tagMateriPrintSet
{
    int32_t p1;        // printer type or group ID; -1 = any printer
    float p2;          // nozzle diameter
    float p3;          // layer thickness
    int32_t p4;        // quality index, also the speed mode
    float p5;          // computed by CPrintMaterial::VerifyData
    float p11[3];      // extrusion widths: profile, infill, support
    float p12[3];      // speeds: profile, infill, support
    float p13[3];      // extrusion factors: profile, infill, support
    int32_t p6;        // nozzle temperature
    int32_t p7;        // raft nozzle temperature
    int32_t p8;        // platform temperature
    int32_t p14[3];    // temperature offsets: profile, infill, support
    int32_t p9;        // withdraw
    int32_t p10;       // support bond in percent
    float p15[3];      // accelerations: profile, infill, support
    float p16;         // overlap
    float p17;         // jump speed
    float p18;         // corner radius
    float p19;         // corner angle in degrees
    float p21;         // bottom extrusion factor
    float p22;         // joint size
    float p23;         // raft thickness
    float p24;         // raft width
    float p25;         // raft extrusion, for 1.7 mm filament
    float p28;         // raft speed
    int32_t p26;       // offset times
    float p27;         // tolerance
    float p29;         // inner profile speed
    float p30;         // top speed
    float p31;         // bottom speed
    float p32;         // support top speed
    float p33;         // jerk speed
    float p34;         // top width
    float p35;         // bottom width
    float p36;         // raft base speed
    float p37;         // raft base width
    float p38;         // raft base extrusion, for 1.7 mm filament

    // Fills the derived fields (p29 to p38) that are missing or too small.
    void VerifyNewParam();
};

static_assert(sizeof(QM_tagMateriPrintSet) == 188, "print set record must stay 188 bytes");

// The set a reader starts from before it reads the keys of one print set:
// the plain defaults, and the derived fields (p29 to p38) below their
// thresholds so that VerifyNewParam fills them.
QM_tagMateriPrintSet DefaultPrintSet();

// Print-set ordering: printer type, then nozzle (0.01 band), layer (0.001
// band), quality.
bool ComparePrintSet(const QM_tagMateriPrintSet& a, const QM_tagMateriPrintSet& b);

// Read cJSON values into variables. The first two return false when the key
// is missing; the array readers store the first min(count, array size)
// elements.
bool ParseJsonToIntValue(int& value, cJSON* obj, const char* key);
bool ParseJsonToFloatValue(float& value, cJSON* obj, const char* key);
void ParseJsonToArray_Int(cJSON* array, int* values, int count);
void ParseJsonToArray_Float(cJSON* array, float* values, int count);

// Copies text into a 34-byte name field: at most 32 bytes, cut before a
// UTF-8 character that would not fit, the rest of the field zero.
void CopyMatText34(char (&field)[34], const char* text);

class CPrintMaterial
{
public:
    CPrintMaterial();
    CPrintMaterial(const CPrintMaterial& other);
    CPrintMaterial& operator=(const CPrintMaterial& other);
    virtual ~CPrintMaterial();

    void SetMatNameMFR(const char* name, const char* mfr);

    // Print sets. A negative nozzle, layer or quality means any value.
    int AddOrUpdatePrintSet(QM_tagMateriPrintSet& set, char* code);
    QM_tagMateriPrintSet* GetSet(int type, float nozzle, float layer, int quality);
    std::vector<QM_tagMateriPrintSet*> GetMatchedSets(int type, float nozzle, float layer, int quality);
    int GetSetCount(int type, float nozzle, float layer, int quality) const;
    int RemoveSet(int type, float nozzle, float layer, int quality, const char* code);
    int CopyPrinterSet(int srcType, int dstType, float nozzle, char* code);
    void SortSets();
    void GetPrintTypes(std::set<int>& types) const;
    int IsDefinedType(int type) const;
    void GetNozzleDias(int type, std::vector<float>& out);
    void GetLayerThicks(int type, float nozzle, std::vector<float>& out);
    void GetQualitys(int type, float nozzle, float layer, std::set<int>& out);
    QM_tagMateriPrintSet* GetBestMatchSet(int type, float nozzle, float layer, int quality);
    int GetMatchedPrinterType(int type) const;
    QM_tagMateriPrintSet* GetHeadSet();
    QM_tagMateriPrintSet* GetNextSet();
    bool IsValidThickDia(QM_tagMateriPrintSet* set) const;
    int VerifyData();

    // The compact JSON text of the record.
    int ReadMatFromJsonString(const char* text);
    int SaveMatToJsonString(std::string& out);
    // Why the ID ("b1") of a record's JSON text is none a slice accepts (it
    // must be a whole number from 1 to 2147483647, the range the shipped
    // configuration gives "Mat ID"), as the end of a sentence; empty when
    // it is one. The reader narrows the ID to 32 bits, so a file's record
    // is checked here first.
    static std::string JsonIDFault(const char* text);

    // A new material ID from brand and material class; also writes the
    // brand's spelling and lock code into the record for a known brand.
    int CreateMatID();

    // Number of print sets.
    size_t SetCount() const { return m_Sets.size(); }
    const std::list<QM_tagMateriPrintSet>& Sets() const { return m_Sets; }

    // Tables.
    static std::map<int, int> s_PrinterTypeGroup;
    static std::map<int, std::string> s_PrinterTypeNames;
    static std::vector<std::string> s_QualityStr;
    static std::vector<double> s_NozzleDia;
    static std::vector<double> s_LayerThick;

    static std::string PrinterTypeName(int type);
    static std::string QualityName(int index);
    static int QualityIdx(const std::string& name);
    static std::vector<int> AllPrinterType();
    static std::vector<double> AllNozzleDia(int type);
    static std::vector<double> AllLayerThick(int type, double nozzle);
    static std::vector<int> AllQuality();

    // Basic data.
    int32_t ID;
    char name[34];
    char manufacturer[34];
    int32_t printTemp;     // "b4"
    int32_t platTemp;      // "b5"
    int32_t b6;            // copy of the platform temperature
    float shrink[3];       // "b9"
    float density;         // "b8"
    float filaDia;         // "b7"
    float b10;             // 28.9 / filament diameter squared
    int32_t b11;
    float b12, b13, b14;
    char lockCode[33];     // "m1": empty or 32 hex digits
    int32_t m2;
    int32_t typeFallback;

private:
    // True when the caller's code opens the record's edit lock.
    bool Unlocked(const char* code) const;
    // Group ID of a printer type, then -1 when the record has no set of it
    // and typeFallback is set.
    int ResolveType(int type) const;

    std::list<QM_tagMateriPrintSet> m_Sets;
    std::list<QM_tagMateriPrintSet>::iterator m_Cursor;
};
