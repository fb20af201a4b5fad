// Writes the seed corpus of every fuzz target into <folder>/<target>/, from
// the fixtures of the tests: meshes, tasks and material records built by
// the tests' own builders and saved by the program's writers, the files of
// tests/data, and the texts the tests feed the readers. Run by hand when a
// format changes (see README.md); the corpus is committed.
#include <QByteArray>
#include <QString>

#include <zip.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "materials_test_util.h"
#include "merge_inputs.h"
#include "mesh/cmesh.h"
#include "project_files.h"
#include "settings/paramtree.h"
#include "task_fixture.h"
#include "testmesh.h"
#include "util/cfutility.h"

namespace fs = std::filesystem;

namespace {

// Set by main before the first builder runs, since Seed puts every target's folder under it.
fs::path g_Root;
// Raised by Seed and Zipped instead of stopping, so one bad seed does not keep the others from
// being written; main turns a nonzero count into exit code 1.
int g_Failures = 0;

// A file that cannot be opened reads as an empty string, without an error. A seed made of nothing
// else is then counted as a failure in Seed.
std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces a seed of the same name, so a rerun refreshes the corpus in place but leaves seeds that
// are no longer produced. Empty bytes count as a failure, because they mean that a writer or a
// fixture gave nothing.
void Seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path dir = g_Root / target;
    fs::create_directories(dir);
    // Binary mode matters: the seeds hold raw bytes and deliberate line ends, which have to reach
    // the targets unchanged.
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f || bytes.empty()) {
        std::fprintf(stderr, "seed %s/%s not written\n", target.c_str(), name.c_str());
        ++g_Failures;
    }
}

// Only builds a path. The process number keeps two runs apart; within one run a name may be used
// again, since the file is removed after each use.
std::string Scratch(const std::string& name)
{
    return (fs::temp_directory_path() / ("orvseeds_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Saves with the given writer to a scratch file and returns the bytes.
template <class Save>
std::string Saved(const std::string& name, Save save)
{
    const std::string path = Scratch(name);
    // The writer's result is not looked at here: when it leaves no file, the read gives empty
    // bytes and removing the absent file is no error, so the failure surfaces in Seed.
    save(path);
    std::string bytes = ReadAll(path);
    fs::remove(path);
    return bytes;
}

// Puts the separator between parts but not at the ends, so that WriteParts cuts out exactly the
// same parts: two parts give one separator and the files input_0 and input_1. Keep within the
// target's limit (four for merge_gcode, three for merge_task), or the last file takes the rest,
// separators included.
std::string Joined(const std::vector<std::string>& parts)
{
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s += orvfuzz::kNextFile;
        s += parts[i];
    }
    return s;
}

// Two boxes side by side: the mesh fixture of the reader tests.
CMesh Boxes()
{
    CMesh m;
    m.InitStorage(64);
    orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 10));
    orvtest::AddBox(m, orvtest::P3(10, 0, 0), orvtest::P3(5, 5, 5));
    m.DealFacets();
    return m;
}

void Meshes()
{
    CMesh m = Boxes();
    Seed("stl", "boxes_binary.stl", Saved("b.stl", [&](const std::string& p) { m.SaveSTL(p); }));
    std::string text = "solid fixture\n";
    char line[160];
    for (const CFacet& f : m.Facets()) {
        // A zero normal carries no direction, which leaves the order of the vertices as the only
        // statement of which side is outside.
        text += " facet normal 0 0 0\n  outer loop\n";
        for (uint32_t v : f.m_VertexIdx) {
            const orvtest::P3& p = m.m_Vertexes[v];
            std::snprintf(line, sizeof(line), "   vertex %g %g %g\n", p.x, p.y, p.z);
            text += line;
        }
        text += "  endloop\n endfacet\n";
    }
    text += "endsolid fixture\n";
    Seed("stl", "boxes_ascii.stl", text);
    // Windows line ends and three spellings of numbers. The corners 1.5E+0 and 1.5 are the same
    // point, so the six corners written here make four distinct vertices.
    Seed("stl", "tetra_ascii_crlf.stl",
         "solid t\r\n facet normal 0 0 -1\r\n  outer loop\r\n   vertex 0 0 0\r\n   vertex 1e0 0 0\r\n"
         "   vertex 0 1.5E+0 0\r\n  endloop\r\n endfacet\r\n facet normal 0 0 1\r\n  outer loop\r\n"
         "   vertex 0 0 0\r\n   vertex 0 1.5 0\r\n   vertex 0 0 -2.25\r\n  endloop\r\n endfacet\r\nendsolid t\r\n");
    Seed("orv3", "boxes.orv3", Saved("b.orv3", [&](const std::string& p) { m.SaveORV3(p, ""); }));
    Seed("orv3", "boxes_head.orv3", Saved("h.orv3", [&](const std::string& p) { m.SaveORV3(p, "made by the seeds"); }));
    Seed("msh", "boxes.msh", Saved("b.msh", [&](const std::string& p) { m.SaveMesh(p, 100); }));
    CMesh cone = orvtest::TipDownCone();
    Seed("msh", "cone.msh", Saved("c.msh", [&](const std::string& p) { cone.SaveMesh(p, 100); }));
}

void Obj()
{
    // Eight vertices and six four-cornered faces, twelve triangles once each face is split in two.
    // OBJ numbers its vertices from 1.
    Seed("obj", "cube_quads.obj",
         "# cube\no cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
         "vn 0 0 1\nvt 0.5 0.5\ng sides\ns off\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    // Collects the ways to write a face corner. Negative numbers count back from the latest
    // vertex: with five vertices read, -1 is vertex 5 and -4 is vertex 2. The last face reaches
    // past the end on purpose, naming vertex 7 of five and texture point 6 of two.
    Seed("obj", "forms.obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n  v\t-1.5e1 +.5 7.\r\nvt 0.5 0.5\nvt 0.5 0.5 0.25\nvn 0 0 1\n"
         "mtllib m.mtl\nusemtl red\ng a b\ns 4\nf 1/1 2/2 3/1\nf 1//1 3//1 4//1\nf 1/1/1 4/2/1 2/1/1\n"
         "f -4 -2 -3 -1\nf +1 2 3 4 5/6 7\n");
}

std::string AmfVertices(const std::vector<std::array<double, 3>>& pts)
{
    std::string s = "<vertices>";
    for (const auto& p : pts)
        s += "<vertex><coordinates><x>" + std::to_string(p[0]) + "</x><y>" + std::to_string(p[1]) + "</y><z>" +
             std::to_string(p[2]) + "</z></coordinates></vertex>";
    return s + "</vertices>";
}

// One closed tetrahedron: each edge is run once in either direction by its two triangles. Unlike
// OBJ, AMF numbers vertices from 0. The id is what an instance's objectid refers to, so it has to
// be unique within a file.
std::string AmfTetra(int id)
{
    return "<object id=\"" + std::to_string(id) + "\"><mesh>" +
           AmfVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) +
           "<volume><triangle><v1>0</v1><v2>2</v2><v3>1</v3></triangle><triangle><v1>0</v1><v2>1</v2><v3>3</v3>"
           "</triangle><triangle><v1>1</v1><v2>2</v2><v3>3</v3></triangle><triangle><v1>0</v1><v2>3</v2><v3>2"
           "</v3></triangle></volume></mesh></object>";
}

// Builds a zip archive with a single entry. Each step runs only if the one before it worked, and
// idx stays -1 otherwise, so one test at the end covers opening, buffering and adding.
std::string Zipped(const std::string& entry, const std::string& data, bool stored)
{
    const std::string path = Scratch("a.zip");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The last argument 0 leaves the buffer with the caller. The library reads it only when the
    // archive is closed, so data has to stay alive and unchanged until then.
    zip_source_t* src = z ? zip_source_buffer(z, data.data(), data.size(), 0) : nullptr;
    const zip_int64_t idx = src ? zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    if (idx >= 0 && stored) zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    // A fixed date, so that the seeds come out the same every time.
    if (idx >= 0) zip_file_set_mtime(z, zip_uint64_t(idx), time_t(1700000000), 0);
    // Closing is what writes the archive to disk, so the file can be read only after this.
    if (idx < 0 || zip_close(z) != 0) ++g_Failures;
    std::string bytes = ReadAll(path);
    fs::remove(path);
    return bytes;
}

void Amf()
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\">";
    // The instances name objects 1 and 2, matching the two calls of AmfTetra. Between them they
    // use shift, rotation, scale and mirroring.
    const std::string two = head + AmfTetra(1) + AmfTetra(2) +
                            "<constellation id=\"5\"><instance objectid=\"1\"><deltax>10</deltax><deltay>-2"
                            "</deltay><rz>45</rz></instance><instance objectid=\"2\"><deltaz>3</deltaz><scalex>2"
                            "</scalex><mirrorx>1</mirrorx></instance></constellation></amf>\n";
    Seed("amf", "two_tetras.amf", two);
    // No constellation here, so the object stands without any instance, and the unit differs: an
    // edge of length 1 means 25.4 mm.
    Seed("amf", "tetra_inch.amf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"inch\">" + AmfTetra(7) + "</amf>\n");
    // The same text in both archives, which differ only in how the entry is compressed.
    Seed("amf", "two_tetras_deflated.amf", Zipped("model.amf", two, false));
    Seed("amf", "two_tetras_stored.amf", Zipped("model.amf", two, true));
}

void Tasks()
{
    std::vector<std::string> versions;
    // The order fixes the indexes used below: versions[1] is 103, versions[2] is 104 and
    // versions[3] is 105. A version added at the front would shift them.
    for (int v : {102, 103, 104, 105}) {
        CPrintTask t;
        tasktest::FillTask(t, 4);
        std::string bytes = Saved("t.tsk", [&](const std::string& p) { t.SaveTaskFile(p.c_str(), v); });
        Seed("task", "three_layers_v" + std::to_string(v) + ".tsk", bytes);
        versions.push_back(bytes);
    }
    // One seed mixes two versions, the other merges a file with itself. The target raises part i
    // by 0.5 * i, so the second part goes up by 0.5.
    Seed("merge_task", "v104_and_v105.bin", Joined({versions[2], versions[3]}));
    Seed("merge_task", "v103_twice.bin", Joined({versions[1], versions[1]}));
}

// Takes its files from the test data folder rather than building them. The names are lost in the
// joined seed: the target writes every part as ".gcode", the tsg ones too.
void GCode(const fs::path& data)
{
    const std::string s0 = ReadAll(data / "gcode/two_layers_style0.gcode");
    const std::string s1 = ReadAll(data / "gcode/two_layers_style1.gcode");
    const std::string s2 = ReadAll(data / "gcode/two_layers_style2.gcode");
    const std::string tsg = ReadAll(data / "gcode/two_layers.tsg");
    Seed("merge_gcode", "style0_style1.bin", Joined({s0, s1}));
    Seed("merge_gcode", "tsg_twice.bin", Joined({tsg, tsg}));
    Seed("merge_gcode", "style2_style0_tsg.bin", Joined({s2, s0, tsg}));
}

ParamTree SampleConfig()
{
    ParamTree t;
    auto item = [](const std::string& key, int32_t type) {
        ParamItem it;
        it.key = key;
        it.Desc = key;
        it.Type = type;
        return it;
    };
    ParamItem& s1 = t.m_Root[1];
    s1 = item("Slice", ParamType::Section);
    s1.Ver = 330;
    s1.Tip = "Tip with \"quotes\"";
    ParamItem tab = item("Tab.Main", ParamType::Tab);
    ParamItem thick = item("Slice Thick", ParamType::Double);
    thick.dValues = {0.2, 0.1, 0.3};
    thick.Range = {0.05, 0.6};
    // The item is copied in, so it has to be complete by now; later changes to thick would not
    // reach the tree. For the same reason tab joins s1 only after its last item.
    tab.SubItems.push_back(thick);
    ParamItem walls = item("Profile Number", ParamType::Int);
    walls.nValues = {3};
    walls.Range = {0, 20};
    tab.SubItems.push_back(walls);
    ParamItem pattern = item("Infill Pattern", ParamType::List);
    pattern.strValues = {"Line", "Grid", "Gyriod"};
    pattern.nValues = {2};
    tab.SubItems.push_back(pattern);
    ParamItem name = item("Name", ParamType::Text);
    // The literal is split before "0.4" because a hex escape takes every hex digit that follows
    // it: unsplit, the 0 would become part of the escape.
    name.strValues = {"D\xc3\xbcse \xc3\xb8" "0.4"};
    tab.SubItems.push_back(name);
    s1.SubItems.push_back(tab);
    ParamItem& s16 = t.m_Root[16];
    s16 = item("Print", ParamType::Section);
    s16.Ver = 330;
    // Has to come after the last insertion, since the copies made above put the items in new
    // places.
    t.UpdateParentPointer();
    return t;
}

void Config()
{
    std::string text;
    SampleConfig().WriteToText(text);
    Seed("config", "sample.conf", text);
    Seed("config", "small.conf", orvfuzz::SmallConfig(0.25, 3));
    // Values at and past the edges: a number too large for 32 bits, the lowest 32-bit number, a
    // range whose minimum is above its maximum, and the integer 7 beside only two strings.
    Seed("config", "odd_values.conf",
         R"({"1": {"K": {"Type": "2", "integer": ["99999999999", "-2147483648"], "Range": {"min": "5", "max": "1"}}},)"
         R"( "16": {"L": {"Type": "6", "integer": ["7"], "str": ["a", "b"]}, "SubItems": []}})");
}

void Materials_()
{
    const CPrintMaterial pla = mattest::Mat("PLA", "Quillmar", 66024, {{-1, 0.4f, 0.2f, 0}, {3, 0.6f, 0.3f, 1}});
    CPrintMaterial locked = mattest::Mat("PETG", "Other", 42, {{5, 0.4f, 0.1f, 2}});
    // The text has 32 characters and the copy stops one byte short of the array, leaving the last
    // byte as it was.
    std::strncpy(locked.lockCode, "0123456789abcdef0123456789abcdef", sizeof locked.lockCode - 1);
    Seed("material", "two_materials.fmd", mattest::Line(pla) + "\n" + mattest::Line(locked) + "\n");
    // The target imports each input raw and hex-encoded. Only the encoded pass turns this seed
    // into a material line, where "{" becomes "7b".
    std::string json;
    CPrintMaterial(pla).SaveMatToJsonString(json);
    // Taken as text, each line is hex-encoded by the target before reading.
    Seed("material", "one_material_json.txt", json + "\n");
}

void Project()
{
    // The file names in this text are those WriteProjectFolder creates for the target; a name
    // changed in one place has to change in the other.
    Seed("project", "two_models.prj", orvfuzz::ProjectText());
    // Without a general configuration, whose import takes most of a load.
    Seed("project", "one_model_no_general.prj",
         R"({"entities": [{"config_main": "main.cfg", "config_subs": [{"idx": 2, "subcfg": "sub.cfg", "z0": 0,)"
         R"( "z1": 1}], "mesh_main": "part.orv3", "mesh_subs": [{"subFlag": 0, "subName": "tower.stl",)"
         R"( "subType": 10}]}]})");
}

// The tag has to be the one the frames target gives its CFrameBuffer. The result is UTF-8, so a
// body may have more bytes than characters.
QByteArray Frame(const QString& body)
{
    return PresPack(QStringLiteral("TR"), body).toUtf8();
}

void Frames()
{
    // The messages follow one printer: it is listed, connected, then described, all under ABC123.
    // The second printer lacks some fields, and one material number is not whole.
    Seed("frames", "printer_list.bin",
         (Frame(R"(serv_getprinter [{"sn":"ABC123","name":"One","bLink":0,"typeConnect":2},{"sn":"XYZ","bLink":1}])") +
          Frame("serv_contnetdev 0 ABC123") +
          Frame(R"(serv_getcurprinterinfo {"sn":"ABC123","nozzleNumber":2,"mat1":7,"mat2":8,"typeID":3,)"
                R"("nozzleDia":0.4,"mats":[{"Mat ID":7,"Mat Name":"PLA red"},{"Mat ID":1.5,"Mat Name":""}]})"))
             .toStdString());
    // The accented letter takes two bytes, so that body has 20 characters but 21 bytes. "TR5 ab"
    // is added without PresPack, so the splitter also meets bytes that were never packed as a
    // frame.
    Seed("frames", "codes_and_text.bin",
         (Frame("serv_print -7201") + Frame(QString::fromUtf8("serv_setdia \xc3\xa9 ABC123")) + Frame("serv_searchprinter []") +
          QByteArray("TR5 ab") + Frame("serv_contwifidev x"))
             .toStdString());

    // Long streams: a flood of small replies; a list of hundreds of printers,
    // a connection, and two printers that report hundreds of materials the
    // material list lacks (far more than a printer may add).
    const char* const replies[] = {"serv_print 0",     "serv_setdia -4",        "serv_setmat 0",
                                   "serv_setcurdev 0", "serv_searchprinter []", "serv_popup 7"};
    QByteArray flood;
    // The 6 is the number of replies above and has to change with them.
    for (int i = 0; i < 2000; ++i) flood += Frame(QString::fromLatin1(replies[i % 6]));
    Seed("frames", "flood_replies.bin", flood.toStdString());

    QString printers;
    // Each arg call fills every occurrence of the lowest marker left, so %2 gives serial and name
    // the same number. For i = 7 the entry is SN7, "Printer 7", bLink 1, typeConnect 1.
    for (int i = 0; i < 300; ++i)
        printers += QString(R"(%1{"sn":"SN%2","name":"Printer %2","bLink":%3,"typeConnect":%4})")
                        .arg(i ? "," : "")
                        .arg(i)
                        .arg(i % 2)
                        .arg(i % 3);
    // Makes 600 materials numbered upwards from first, with temperatures from 190 to 249: number
    // 500000 gets 190 + 20 = 210.
    auto materials = [](const QString& sn, int first) {
        QString mats;
        for (int id = first; id < first + 600; ++id)
            mats += QString(R"(%1{"Mat ID":%2,"Mat Name":"Mat %2","Mat Temp":%3,"Shrink X":0.2})")
                        .arg(id == first ? "" : ",")
                        .arg(id)
                        .arg(190 + id % 60);
        return Frame(QString(R"(serv_getcurprinterinfo {"sn":"%1","nozzleNumber":2,"mat1":%2,"mat2":%3,"mats":[%4]})")
                         .arg(sn)
                         .arg(first)
                         .arg(first + 1)
                         .arg(mats));
    };
    // SN7 and SN8 are both in the list of SN0 to SN299, and their number ranges do not overlap, so
    // the two reports carry 1200 different materials.
    Seed("frames", "flood_printers_materials.bin",
         (Frame("serv_getprinter [" + printers + "]") + Frame("serv_contnetdev 0 SN7") + materials("SN7", 500000) +
          materials("SN8", 600000))
             .toStdString());
}

void Web()
{
    // Some bodies carry JSON inside a JSON string, hence the escaped quotes: the inner text has to
    // be parsed a second time.
    struct Reply {
        const char* name;
        uint8_t mode;  // the address and state byte of the target
        const char* body;
    } replies[] = {
        {"login", 0, R"({"apiName":"login","tranId":"AbCdE12345","result":"0"})"},
        {"register", 0, R"({"apiName":"register","result":"0","message":"ok"})"},
        {"profile", 0x08, R"({"apiName":"getPrintProfile","result":0,"profileString":"{\"a\":[1,2,{\"b\":\"c\"}]}"})"},
        {"profiles", 0x08, R"({"apiName":"listPrintProfiles","result":0,"profiles":"[\"a\",\"b\"]"})"},
        {"bind", 0x09, R"({"apiName":"bindDevice","result":0})"},
        {"update", 0x14, R"({"Status":"success","Version":"3.3.5","URL":"https://x/d","NOTE":"[\"a\",\"b\"]"})"},
        {"video", 2, R"([{"title":"t","url":"https://v","url_pic":"https://v.png"}])"},
        {"banner", 3, R"([{"url":"https://b","path":"https://b.png"}])"},
    };
    // The mode goes first as a single byte. Building it as a string of length 1 keeps a zero byte,
    // which a C string would drop.
    for (const Reply& r : replies) Seed("web", std::string(r.name) + ".bin", std::string(1, char(r.mode)) + r.body);
}

}  // namespace

// Returns 2 on wrong usage, before anything is written, 1 when some seed failed and 0 when all
// were written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_Root = argv[1];
    Meshes();
    Obj();
    Amf();
    Tasks();
    GCode(ORV_TEST_DATA_DIR);
    Config();
    Materials_();
    Project();
    Frames();
    Web();
    return g_Failures == 0 ? 0 : 1;
}
