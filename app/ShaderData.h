// The render record of one entity: uploaded vertex arrays, kind and state
// bits, colours, world box, current transform and its undo history, and
// the links to other records.
#pragma once

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLVertexArrayObject>
#include <QVector3D>
#include <QVector4D>

#include <atomic>
#include <bitset>
#include <iostream>
#include <list>
#include <set>
#include <vector>

// How one state bit is changed: 0 clear, 1 set, 2 flip.
enum BitOperate : int {
    BIT_CLEAR = 0,
    BIT_SET = 1,
    BIT_FLIP = 2,
};

// Kind bits of a render record.
enum RenderType : int {
    T_Mesh = 1,
    T_Layers = 2,
    T_Plat = 4,
    T_Axis = 8,
    T_SubMesh = 16,
    T_SubModel = 32,
    T_MeshEdge = 64,
    T_SupSurf = 256,
    T_SupSuspend = 512,
    T_SupBody = 1024,
    T_SupTop = 2048,
    T_Plane = 4096,
    T_PathMesh = 8192,
    T_PurgeTower = 16384,
    T_PickSurf = 32768,
};

// State bits of a render record.
enum RenderState : int {
    S_Selected = 0,
    S_GroupColor = 1,
    S_Hidden = 2,
    S_Transparent = 3,
    S_Wireframe = 4,
    S_Highlight = 5,
};

// A record's transform and box before one transform step.
struct UndoEntry {
    QMatrix4x4 TransMat;
    QVector3D boxMin;
    QVector3D boxMax;
};

class ShaderData {
public:
    ShaderData() { ++s_DataCount; }
    ShaderData(const ShaderData&) = delete;
    ShaderData& operator=(const ShaderData&) = delete;
    ~ShaderData()
    {
        --s_DataCount;
        std::cout << "ShaderData destruct. Count:" << s_DataCount << "\n";
        if (vao) {
            vao->destroy();
            delete vao;
            vao = nullptr;
        }
        vbo.destroy();
    }

    // op 0 clears the bit, 1 sets it, 2 flips it, anything else sets it;
    // a bit of 32 or more throws std::out_of_range.
    void SetStateFlag(unsigned bit, int op)
    {
        if (op == BIT_CLEAR)
            stateFlag.set(bit, false);
        else if (op == BIT_FLIP)
            stateFlag.flip(bit);
        else
            stateFlag.set(bit, true);
    }

    int nEntityID = 0;
    std::bitset<32> stateFlag;
    std::bitset<32> typeFlag;
    QOpenGLVertexArrayObject* vao = nullptr;
    QOpenGLBuffer vbo;
    std::vector<int> PathHeadIdx;
    std::vector<int> LayerHeadIdx;
    std::vector<QVector4D> CustomColor;
    QVector3D boxMin;
    QVector3D boxMax;
    int curSurf = -1;
    int curFacet = -1;
    std::list<ShaderData> children;
    std::set<int> linkedIDs;
    ShaderData* parent = nullptr;
    QMatrix4x4 TransMat;
    std::list<UndoEntry> undoList;

    // Records alive now.
    static inline std::atomic<int> s_DataCount{0};
};
