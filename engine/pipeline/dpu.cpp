// The engine object: construction, the catalogue of layer sets, the reset of
// the build state and the sub-model records.
#include "pipeline/dpu.h"

#include <iostream>

#include "base/orvassert.h"

// Holds the names under which layer sets are stored, and manages the engine's sub-model records
// and the clearing of its build state. Sub-models live in a list and are found by a linear search
// for the entity ID of their mesh, so the first of two equal IDs wins. Layer sets are looked up by
// name and must exist already, while CleanBuildPathData drops them and other build state by bit
// mask.
const int s_AdditionTypes[5] = {SMT_Separate, SMT_Extruder2, SMT_Extruder3, SMT_Support,
                                SMT_PurgeTower};

const char* const LMN_ScanPath = "Scan Path";
const char* const LMN_SecondScanPath = "Second Scan Path";
const char* const LMN_Sliced = "Sliced profile";
const char* const LMN_Preprocess = "Preprocess profile";
const char* const LMN_Outer = "Out profile";
const char* const LMN_Profiles = "porfiles";
const char* const LMN_Debug = "Debug layer";
const char* const LMN_Hatch = "Hatch";
const char* const LMN_Hatch_AllRegion = "Hatch All Region";
const char* const LMN_Hatch_LevelRegion = "Hatch Level Region";
const char* const LMN_Hatch_SemiRegion = "Hatch Semi Region";
const char* const LMN_Hatch_SparseRegion = "Hatch Sparse Region";
const char* const LMN_Hatch_Fill100Region = "Hatch Fill100 Region";
const char* const LMN_Support = "Support";
const char* const LMN_AllSupport = "All Support";
const char* const LMN_Sup_TopRegion = "Support Top Region";
const char* const LMN_Sup_BodyRegion = "Support Body Region";
const char* const LMN_Sup_SemiRegion = "Support Semi Region";
const char* const LMN_Sup_SparseRegion = "Support Sparse Region";
const char* const LMN_SubModelSurface = "SubModel Surface profile";
const char* const LMN_Raft = "Raft";
const char* const LMN_PurgePath = "Purge Path";

const std::vector<std::string> s_ModelLayerSets = {
    LMN_ScanPath,           LMN_SecondScanPath,     LMN_Sliced,
    LMN_Preprocess,         LMN_Outer,              LMN_Profiles,
    LMN_Debug,              LMN_Hatch,              LMN_Hatch_AllRegion,
    LMN_Hatch_LevelRegion,  LMN_Hatch_SemiRegion,   LMN_Hatch_SparseRegion,
    LMN_Hatch_Fill100Region, LMN_Support,           LMN_AllSupport,
    LMN_Sup_TopRegion,      LMN_Sup_BodyRegion,     LMN_Sup_SemiRegion,
    LMN_Sup_SparseRegion,   LMN_SubModelSurface,    LMN_Raft,
    LMN_PurgePath,
};

// Nine base names for five addition types make 45 sets, named through AdditionLayers.
const std::vector<std::string> s_AdditionLayerSets = {
    LMN_Sliced, LMN_Preprocess,        LMN_Outer,           LMN_Profiles,
    LMN_Hatch_AllRegion, LMN_Hatch,    LMN_Hatch_SparseRegion, LMN_Hatch_LevelRegion,
    LMN_Hatch_SemiRegion,
};

CMesh DPU::m_GyroidMesh;
CLayers DPU::m_GyroidHatchs;

std::string AdditionLayers(const std::string& base, int type)
{
    return base + std::to_string(type);
}

int32_t SupportEntityID(int32_t meshID, uint32_t i, uint32_t k)
{
    // Mesh 3, support 2, k 1 gives 196608 + 1073741824 + 8 + 1 = 1073938441. The factor 4 leaves
    // room for k from 0 to 3, and from support 16384 on the low part runs into the next mesh's
    // range. Unsigned arithmetic makes the wrap well defined.
    const uint32_t id = (uint32_t(meshID) << 16) + (1u << 30) + 4u * i + k;
    return int32_t(id);
}

DPU::DPU() = default;

DPU::~DPU()
{
    // 255 covers all six bits in use. The model mesh is not owned, so only the pointer is dropped.
    CleanBuildPathData(255);
}

void DPU::Ver() const
{
    std::cout << " Release --  " << " DPU Version:" << m_nVersion << '\n';
    // The date and time are those of compiling this source file, not of linking the program.
    std::cout << "\n\n   ***---  DPU Build date: " << __DATE__ << " time: " << __TIME__ << "\n\n"
              << '\n';
}

// The bits combine: 0x6 clears settings and layer sets but keeps the mesh pointer. Bit 0x2 also
// forgets an earlier settings failure. No bit touches the sub-models.
void DPU::CleanBuildPathData(uint32_t bits)
{
    if (bits & 0x1) m_Mesh = nullptr;
    if (bits & 0x2) {
        m_LayerPathParams.clear();
        m_BuildLayers.Clear();
        m_PrintParams = ParamTree();
        m_GeneralParams = ParamTree();
        m_nInitError = 0;
    }
    // References handed out by LayerSet dangle after this.
    if (bits & 0x4) m_LayerData.clear();
    if (bits & 0x8) m_SupBuilder.Cleanup();
    if (bits & 0x10) m_SubSupBuilder.clear();
    if (bits & 0x20) m_FinishedSteps = 0;
}

bool DPU::AddSubModel(const CMesh& mesh, const std::string& name, int id, SubModelType type,
                      int flag)
{
    m_SubModels.emplace_back();
    SubModel& sm = m_SubModels.back();
    sm.subType = type;
    sm.subFlag = flag;
    sm.subName = name;
    sm.mesh = mesh;
    // Set after the mesh is copied, or the copy could overwrite the ID. Uniqueness is not checked.
    sm.mesh.m_nEntityID = id;
    if (!sm.mesh.m_bTopology) sm.mesh.BuildTopology();
    return true;
}

bool DPU::DeleteSubModel(int id)
{
    for (auto it = m_SubModels.begin(); it != m_SubModels.end(); ++it) {
        if (it->mesh.m_nEntityID == id) {
            m_SubModels.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer stays good while other sub-models are added or deleted, as list elements do not
// move; it ends with its own record.
SubModel* DPU::GetSubModel(int id)
{
    for (SubModel& sm : m_SubModels)
        if (sm.mesh.m_nEntityID == id) return &sm;
    return nullptr;
}

bool DPU::SetSubModelTypeFlag(int id, SubModelType type, int flag)
{
    SubModel* sm = GetSubModel(id);
    if (!sm) return false;
    sm->subType = type;
    sm->subFlag = flag;
    return true;
}

CMesh* DPU::GetSubMesh(int id)
{
    SubModel* sm = GetSubModel(id);
    // Unlike GetSubModel, an unknown ID is a caller's error here, not a null result.
    ORV_ASSERT(sm && "Can't find the subMesh with the ID");
    return &sm->mesh;
}

std::vector<int> DPU::GetSubModelIDs() const
{
    std::vector<int> ids;
    ids.reserve(m_SubModels.size());
    for (const SubModel& sm : m_SubModels) ids.push_back(sm.mesh.m_nEntityID);
    return ids;
}

// With several purge towers the first one added counts.
int DPU::GetPurgeTowerID() const
{
    for (const SubModel& sm : m_SubModels)
        if (sm.subType == SMT_PurgeTower) return sm.mesh.m_nEntityID;
    return -1;
}

void DPU::ReverseSubtractMeshes(bool bReversed)
{
    // Reversing twice restores the facets, so a repeated request must do nothing. One flag stands
    // for all Subtract sub-models, so none should be added or change type between turning and
    // turning back.
    if (m_bSubtractReversed == bReversed) return;
    for (SubModel& sm : m_SubModels)
        if (sm.subType == SMT_Subtract) sm.mesh.ReverseFacet();
    m_bSubtractReversed = bReversed;
}

CLayers& DPU::LayerSet(const std::string& name)
{
    auto it = m_LayerData.find(name);
    ORV_ASSERT(it != m_LayerData.end() && "layer sets are made by ResetLayerData");
    return it->second;
}

const CLayers& DPU::LayerSet(const std::string& name) const
{
    auto it = m_LayerData.find(name);
    ORV_ASSERT(it != m_LayerData.end() && "layer sets are made by ResetLayerData");
    return it->second;
}
