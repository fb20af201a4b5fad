// The material databases shipped in Data/ (written by
// scripts/gen_data.py --only materials), read with cJSON directly: one
// lower-case hex line per material, every configured material present with a
// print set for every nozzle, thinner layer and quality; the program's own
// material reader and writer take and give back the same text but for the
// raft's width and extrusion.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/materials/PrintMaterial.h"
#include "settings/paramtree.h"
#include "testconf.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case does not count as written by the generator
}

// Option texts such as "0.4mm" as numbers.
std::vector<double> OptionValues(const ParamItem* item) {
    std::vector<double> v;
    for (const std::string& s : item->strValues) v.push_back(std::stod(s));
    return v;
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

double Num(const cJSON* o, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1e30;
}

// A material text printed again by cJSON, the way the writer prints.
std::string Printed(const std::string& text)
{
    Json j(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!j) return std::string();
    std::unique_ptr<char, decltype(&cJSON_free)> out(cJSON_PrintUnformatted(j.get()), cJSON_free);
    return out ? std::string(out.get()) : std::string();
}

// The same with the raft width and extrusion (p24, p25) of every set removed.
std::string WithoutRaftWidth(const std::string& text)
{
    Json j(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!j) return std::string();
    cJSON* set = nullptr;
    cJSON_ArrayForEach(set, cJSON_GetObjectItemCaseSensitive(j.get(), "group")) {
        cJSON_DeleteItemFromObjectCaseSensitive(set, "p24");
        cJSON_DeleteItemFromObjectCaseSensitive(set, "p25");
    }
    std::unique_ptr<char, decltype(&cJSON_free)> out(cJSON_PrintUnformatted(j.get()), cJSON_free);
    return out ? std::string(out.get()) : std::string();
}

}  // namespace

TEST(ShippedMaterials, DatabasesHoldEveryMaterialWithItsPrintSets) {
    const ParamTree& conf = orvtest::DefaultConf();
    const ParamItem* matName = conf.GetItem("Mat Name");
    const ParamItem* matID = conf.GetItem("Mat ID");
    const ParamItem* dia = conf.GetItem("E1 Dia");
    const ParamItem* quality = conf.GetItem("Slice Quality");
    ASSERT_TRUE(matName && matID && dia && quality);
    const std::vector<double> nozzles = OptionValues(dia), layers = OptionValues(quality);

    for (const char* file : {"vendor.fmd", "vendor_d.fmd", "vendor_h.fmd"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadAll(std::string(ORV_DATA_DIR) + "/" + file);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        std::set<int> ids;
        std::set<std::string> names;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string hex = text.substr(start, end - start);
            start = end + 1;
            ASSERT_EQ(hex.size() % 2, 0u);
            std::string json;
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
                ASSERT_TRUE(hi >= 0 && lo >= 0) << "not lower-case hex at " << i;
                json.push_back(char(hi * 16 + lo));
            }
            // The program's own reader takes the record, and its writer gives
            // the very same text back: the files hold what it would write,
            // but for the raft's width and extrusion, which the writer
            // derives from the nozzle alone and the sets hold as reviewed.
            CPrintMaterial record;
            ASSERT_EQ(record.ReadMatFromJsonString(json.c_str()), 1);
            std::string written;
            record.SaveMatToJsonString(written);
            EXPECT_EQ(WithoutRaftWidth(written), WithoutRaftWidth(json));
            EXPECT_EQ(Printed(json), json) << "numbers not printed the writer's way";

            Json mat(cJSON_Parse(json.c_str()), cJSON_Delete);
            ASSERT_TRUE(mat && cJSON_IsObject(mat.get()));
            const cJSON* b2 = cJSON_GetObjectItemCaseSensitive(mat.get(), "b2");
            const cJSON* b3 = cJSON_GetObjectItemCaseSensitive(mat.get(), "b3");
            const cJSON* group = cJSON_GetObjectItemCaseSensitive(mat.get(), "group");
            ASSERT_TRUE(cJSON_IsString(b2) && cJSON_IsString(b3));
            EXPECT_STREQ(b3->valuestring, "Quillmar");
            const cJSON* m1 = cJSON_GetObjectItemCaseSensitive(mat.get(), "m1");
            EXPECT_TRUE(!m1 || (cJSON_IsString(m1) && m1->valuestring[0] == 0)) << "lock code in a file";
            ASSERT_TRUE(cJSON_IsArray(group));
            ASSERT_GT(cJSON_GetArraySize(group), 0);
            const int id = int(Num(mat.get(), "b1"));
            EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " repeats";
            names.insert(b2->valuestring);

            for (double d : nozzles)
                for (double t : layers) {
                    if (!(t < d)) continue;
                    for (int q = 0; q <= 3; ++q) {
                        bool found = false;
                        const cJSON* set = nullptr;
                        cJSON_ArrayForEach(set, group) {
                            EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(set, "p20"), nullptr);
                            if (Num(set, "p1") == -1 && std::fabs(Num(set, "p2") - d) < 0.01 &&
                                std::fabs(Num(set, "p3") - t) < 0.001 && Num(set, "p4") == q)
                                found = true;
                        }
                        EXPECT_TRUE(found) << b2->valuestring << " nozzle " << d << " layer " << t
                                           << " quality " << q;
                    }
                }
        }
        for (size_t i = 0; i < matName->strValues.size(); ++i) {
            EXPECT_EQ(names.count(matName->strValues[i]), 1u) << matName->strValues[i];
            EXPECT_EQ(ids.count(matID->nValues[i]), 1u) << matID->nValues[i];
        }
    }
}
