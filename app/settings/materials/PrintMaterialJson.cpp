// The compact JSON text of a material profile (short keys "m1", "b1".. and
// "p1".. inside "group").
#include "settings/materials/PrintMaterial.h"

#include <cjson/cJSON.h>

#include "settings/paramcheck.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Turns a material profile into compact JSON text and back. Reading parses the text into a tree,
// overwrites the fields whose keys are present, then builds a print set from each entry of "group"
// and hands it to the material. Saving verifies the material first and writes the same keys, so a
// key changed on one side must change on the other. The parse helpers leave a value as it was when
// its key is missing, which is how partial profiles keep their defaults. One smart pointer owns
// the whole tree, and items attached to it are freed with it.
struct JsonDeleter
{
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// A number key reads as 0 when its value is not a number.
int IntOf(const cJSON* item)
{
    // cJSON keeps each number both as a double and as an int without the fraction, so 2.7 reads as
    // 2 here.
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

double DoubleOf(const cJSON* item)
{
    return cJSON_IsNumber(item) ? item->valuedouble : 0.0;
}

// A missing key leaves v untouched, while a key whose value is no number sets it to 0. The local
// int is there because ParseJsonToIntValue takes an int reference, and int32_t need not be the
// same type.
void ReadInt(int32_t& v, cJSON* obj, const char* key)
{
    int x = 0;
    if (ParseJsonToIntValue(x, obj, key))
        v = x;
}

void ReadFloat(float& v, cJSON* obj, const char* key)
{
    ParseJsonToFloatValue(v, obj, key);
}

void ReadFloats(float* v, cJSON* obj, const char* key)
{
    // A missing key gives a null item, which fails the array check, so v keeps its three values.
    ParseJsonToArray_Float(cJSON_GetObjectItemCaseSensitive(obj, key), v, 3);
}

void ReadInts(int32_t* v, cJSON* obj, const char* key)
{
    // Starts from the present values, since a short array fills only its first places: with {5, 6,
    // 7} and the text [1], the result is {1, 6, 7}.
    int x[3] = {v[0], v[1], v[2]};
    ParseJsonToArray_Int(cJSON_GetObjectItemCaseSensitive(obj, key), x, 3);
    for (int i = 0; i < 3; ++i)
        v[i] = x[i];
}

QM_tagMateriPrintSet ReadPrintSet(cJSON* obj)
{
    // Every setting starts at its default, so an entry needs to name only the ones that differ.
    QM_tagMateriPrintSet s = DefaultPrintSet();
    // An entry that is no object still yields a set, the verified default one, and the caller adds
    // it like the others.
    if (!cJSON_IsObject(obj)) {
        s.VerifyNewParam();
        return s;
    }
    ReadInt(s.p1, obj, "p1");
    ReadFloat(s.p2, obj, "p2");
    ReadFloat(s.p3, obj, "p3");
    ReadInt(s.p4, obj, "p4");
    ReadFloat(s.p5, obj, "p5");
    ReadInt(s.p6, obj, "p6");
    ReadInt(s.p7, obj, "p7");
    ReadInt(s.p8, obj, "p8");
    ReadInt(s.p9, obj, "p9");
    ReadInt(s.p10, obj, "p10");
    ReadFloats(s.p11, obj, "p11");
    ReadFloats(s.p12, obj, "p12");
    ReadFloats(s.p13, obj, "p13");
    ReadInts(s.p14, obj, "p14");
    ReadFloats(s.p15, obj, "p15");
    ReadFloat(s.p16, obj, "p16");
    ReadFloat(s.p17, obj, "p17");
    ReadFloat(s.p18, obj, "p18");
    ReadFloat(s.p19, obj, "p19");
    // The keys go from p19 straight to p21, here and in WritePrintSet.
    ReadFloat(s.p21, obj, "p21");
    ReadFloat(s.p22, obj, "p22");
    ReadFloat(s.p23, obj, "p23");
    ReadFloat(s.p24, obj, "p24");
    ReadFloat(s.p25, obj, "p25");
    ReadInt(s.p26, obj, "p26");
    ReadFloat(s.p27, obj, "p27");
    ReadFloat(s.p28, obj, "p28");
    ReadFloat(s.p29, obj, "p29");
    ReadFloat(s.p30, obj, "p30");
    ReadFloat(s.p31, obj, "p31");
    ReadFloat(s.p32, obj, "p32");
    ReadFloat(s.p33, obj, "p33");
    ReadFloat(s.p34, obj, "p34");
    ReadFloat(s.p35, obj, "p35");
    ReadFloat(s.p36, obj, "p36");
    ReadFloat(s.p37, obj, "p37");
    ReadFloat(s.p38, obj, "p38");
    s.VerifyNewParam();
    return s;
}

// cJSON_Add*ToObject return null when out of memory; the items are then
// simply missing, as cJSON's printing would fail anyway.
void AddNumber(cJSON* obj, const char* key, double v)
{
    // Floats arrive widened to double, so 0.4f is written as about 0.4000000059604645; the cast
    // back to float on reading restores the same value. cJSON prints a NaN or infinity as null,
    // which then reads as 0.
    cJSON_AddItemToObject(obj, key, cJSON_CreateNumber(v));
}

void AddFloats(cJSON* obj, const char* key, const float* v)
{
    // The array belongs to obj once it is attached, so nothing here frees it.
    cJSON* a = cJSON_CreateArray();
    for (int i = 0; i < 3; ++i)
        cJSON_AddItemToArray(a, cJSON_CreateNumber(static_cast<double>(v[i])));
    cJSON_AddItemToObject(obj, key, a);
}

void AddInts(cJSON* obj, const char* key, const int32_t* v)
{
    cJSON* a = cJSON_CreateArray();
    for (int i = 0; i < 3; ++i)
        cJSON_AddItemToArray(a, cJSON_CreateNumber(static_cast<double>(v[i])));
    cJSON_AddItemToObject(obj, key, a);
}

cJSON* WritePrintSet(const QM_tagMateriPrintSet& s)
{
    cJSON* o = cJSON_CreateObject();
    AddNumber(o, "p1", s.p1);
    AddNumber(o, "p2", s.p2);
    AddNumber(o, "p3", s.p3);
    AddNumber(o, "p4", s.p4);
    AddNumber(o, "p5", s.p5);
    AddNumber(o, "p6", s.p6);
    AddNumber(o, "p7", s.p7);
    AddNumber(o, "p8", s.p8);
    AddNumber(o, "p9", s.p9);
    AddNumber(o, "p10", s.p10);
    AddFloats(o, "p11", s.p11);
    AddFloats(o, "p12", s.p12);
    AddFloats(o, "p13", s.p13);
    AddInts(o, "p14", s.p14);
    AddFloats(o, "p15", s.p15);
    AddNumber(o, "p16", s.p16);
    AddNumber(o, "p17", s.p17);
    AddNumber(o, "p18", s.p18);
    AddNumber(o, "p19", s.p19);
    AddNumber(o, "p21", s.p21);
    AddNumber(o, "p22", s.p22);
    AddNumber(o, "p23", s.p23);
    AddNumber(o, "p24", s.p24);
    AddNumber(o, "p25", s.p25);
    AddNumber(o, "p26", s.p26);
    AddNumber(o, "p27", s.p27);
    AddNumber(o, "p28", s.p28);
    AddNumber(o, "p29", s.p29);
    AddNumber(o, "p30", s.p30);
    AddNumber(o, "p31", s.p31);
    AddNumber(o, "p32", s.p32);
    AddNumber(o, "p33", s.p33);
    AddNumber(o, "p34", s.p34);
    AddNumber(o, "p35", s.p35);
    AddNumber(o, "p36", s.p36);
    AddNumber(o, "p37", s.p37);
    AddNumber(o, "p38", s.p38);
    return o;
}

// Text of a name field: up to its first zero byte, at most 34 bytes.
std::string FieldText(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

} // namespace

// Returns whether the key exists, not whether its value was usable: {"b4": "hot"} gives true and
// sets value to 0.
bool ParseJsonToIntValue(int& value, cJSON* obj, const char* key)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (!item)
        return false;
    value = IntOf(item);
    return true;
}

bool ParseJsonToFloatValue(float& value, cJSON* obj, const char* key)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (!item)
        return false;
    value = static_cast<float>(DoubleOf(item));
    return true;
}

// Fills at most count places, so values must have room for that many. Further elements are
// ignored, places beyond a short array keep their content, and an element that is no number
// becomes 0.
void ParseJsonToArray_Int(cJSON* array, int* values, int count)
{
    if (!cJSON_IsArray(array))
        return;
    int i = 0;
    for (const cJSON* e = array->child; e && i < count; e = e->next, ++i)
        values[i] = IntOf(e);
}

void ParseJsonToArray_Float(cJSON* array, float* values, int count)
{
    if (!cJSON_IsArray(array))
        return;
    int i = 0;
    for (const cJSON* e = array->child; e && i < count; e = e->next, ++i)
        values[i] = static_cast<float>(DoubleOf(e));
}

// Returns 1 only when both names are strings and "group" is an array, which may be empty. Fields
// are overwritten as they are read, so after a 0 the object may already hold part of the text.
int CPrintMaterial::ReadMatFromJsonString(const char* text)
{
    if (!text)
        return 0;
    JsonPtr root(cJSON_Parse(text));
    if (!root)
        return 0;
    cJSON* obj = root.get();
    int result = 0;

    const cJSON* m1 = cJSON_GetObjectItemCaseSensitive(obj, "m1");
    if (cJSON_IsString(m1)) {
        // The lock code field holds 32 characters and a terminating zero.
        std::memset(lockCode, 0, sizeof lockCode);
        std::strncpy(lockCode, m1->valuestring, sizeof lockCode - 1);
    }
    ReadInt(m2, obj, "m2");
    ReadInt(ID, obj, "b1");

    const cJSON* b2 = cJSON_GetObjectItemCaseSensitive(obj, "b2");
    const cJSON* b3 = cJSON_GetObjectItemCaseSensitive(obj, "b3");
    // The two names are set together or not at all; with only one of them present, the old pair
    // stays.
    if (cJSON_IsString(b2) && cJSON_IsString(b3)) {
        SetMatNameMFR(b2->valuestring, b3->valuestring);
        result = 1;
    }

    ReadInt(printTemp, obj, "b4");
    ReadInt(platTemp, obj, "b5");
    ReadInt(b6, obj, "b6");
    ReadFloat(filaDia, obj, "b7");
    ReadFloat(density, obj, "b8");
    ReadFloats(shrink, obj, "b9");
    ReadFloat(b10, obj, "b10");
    ReadInt(b11, obj, "b11");
    ReadFloat(b12, obj, "b12");
    ReadFloat(b13, obj, "b13");
    ReadFloat(b14, obj, "b14");

    cJSON* group = cJSON_GetObjectItemCaseSensitive(obj, "group");
    if (!cJSON_IsArray(group))
        return 0;
    for (cJSON* e = group->child; e; e = e->next) {
        QM_tagMateriPrintSet s = ReadPrintSet(e);
        // Each set goes in with the lock code, which is why "m1" is read before the group. Without
        // an "m1" string, the code the object already had is used.
        AddOrUpdatePrintSet(s, lockCode);
    }
    return result;
}

// Gives the end of a sentence saying why the ID cannot be used, or an empty text when it can. Null
// or unparsable text counts as having no ID.
std::string CPrintMaterial::JsonIDFault(const char* text)
{
    JsonPtr root(text ? cJSON_Parse(text) : nullptr);
    const cJSON* id = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "b1") : nullptr;
    if (!id)
        return "it has no ID";
    if (!cJSON_IsNumber(id)) {
        std::string shown = "null";
        if (cJSON_IsString(id))
            shown = "\"" + std::string(id->valuestring).substr(0, 32) + "\"";
        else if (!cJSON_IsNull(id))
            shown = "of no number";
        return "its ID " + shown + " is not a number";
    }
    double lo = 0, hi = 0;
    // Uses the double, because the int form has already lost the fraction that the whole-number
    // test below looks for.
    const double v = id->valuedouble;
    if (InShippedRange("Mat ID", v, &lo, &hi))
        return std::string();
    // Reached only for a number the range check refused. The fraction is tested first, so a
    // refused 12.5 is called not whole even if it also lies outside the range.
    if (v != std::floor(v))
        return "its ID " + SettingNumberText(v) + " is not a whole number";
    return "its ID " + SettingNumberText(v) + " is outside the range " + SettingNumberText(lo) + " to " +
           SettingNumberText(hi);
}

int CPrintMaterial::SaveMatToJsonString(std::string& out)
{
    // Comes before any field is written, so the text holds the values as verification leaves them.
    VerifyData();
    JsonPtr root(cJSON_CreateObject());
    cJSON* o = root.get();
    cJSON_AddItemToObject(o, "m1", cJSON_CreateString(FieldText(lockCode, sizeof lockCode).c_str()));
    AddNumber(o, "m2", m2);
    AddNumber(o, "b1", ID);
    cJSON_AddItemToObject(o, "b2", cJSON_CreateString(FieldText(name, sizeof name).c_str()));
    cJSON_AddItemToObject(o, "b3", cJSON_CreateString(FieldText(manufacturer, sizeof manufacturer).c_str()));
    AddNumber(o, "b4", printTemp);
    AddNumber(o, "b5", platTemp);
    AddNumber(o, "b6", b6);
    AddNumber(o, "b7", filaDia);
    AddNumber(o, "b8", density);
    AddFloats(o, "b9", shrink);
    AddNumber(o, "b10", b10);
    AddNumber(o, "b11", b11);
    AddNumber(o, "b12", b12);
    AddNumber(o, "b13", b13);
    AddNumber(o, "b14", b14);
    cJSON* group = cJSON_CreateArray();
    for (const auto& s : Sets())
        cJSON_AddItemToArray(group, WritePrintSet(s));
    cJSON_AddItemToObject(o, "group", group);

    out.clear();
    // The printed text is cJSON's own buffer, so it is copied and then released with cJSON_free.
    // When printing fails, out stays empty; the return value is 0 either way.
    if (char* text = cJSON_PrintUnformatted(o)) {
        out = text;
        cJSON_free(text);
    }
    return 0;
}
