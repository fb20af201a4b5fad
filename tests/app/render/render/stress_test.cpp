// The frame reads records on its own thread while commands change them: it
// always sees a record's arrays and head lists from one upload.
#include <atomic>
#include <thread>

#include "renderfixture.h"

namespace {

// A mesh of n boxes side by side.
CMesh Boxes(int id, int n)
{
    CMesh m;
    m.InitStorage(unsigned(12 * n));
    for (int i = 0; i < n; ++i) orvtest::AddBox(m, P3(20.0 * i, 0, 0), P3(10, 10, 10));
    m.m_nEntityID = id;
    m.CalcBoundBox();
    return m;
}

}  // namespace

TEST_F(RenderTest, FrameReadsWholeUploads)
{
    std::vector<CMesh> shapes;
    for (int n = 1; n <= 4; ++n) shapes.push_back(Boxes(1001, n));
    CMesh other = Boxes(1002, 2);
    other.AnalyseSurface(30);
    R->AddMeshGLData(&shapes[0], 0);
    R->AddMeshGLData(&other, 0);

    std::atomic<bool> done{false};
    std::atomic<int> frames{0}, bad{0};
    std::thread frame([&] {
        while (!done) {
            std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
            for (auto& kv : R->m_SDataMap) {
                const ShaderData& s = kv.second;
                if (s.uploadKind == 1 &&
                    (s.DrawCount() != int(s.meshUpload.size()) || s.LayerHeadIdx != s.meshUpload.HeadIdx))
                    ++bad;
                for (const ShaderData& c : s.children)
                    if (c.uploadKind == 2 && c.PathHeadIdx != c.lineUpload.PathHeadIdx) ++bad;
                // A paint takes the upload and frees the copy.
                (void)s.TransMat.map(s.boxMin);
            }
            ++frames;
        }
    });
    for (int i = 0; i < 400; ++i) {
        R->UpdateMeshGLData(&shapes[size_t(i % 4)], 0);
        if (i % 10 == 0) R->UpdateMeshGLData(&other, 0);
        R->SelectEntities(true, {1001, 1002});
        R->_MoveSelectedEntities(QVector3D(1, 0, 0), {}, false);
        R->_RotateSelectedEntities(QVector3D(0, 0, 10), {}, false);
        R->SelectNextEntity(T_Mesh);
        if (i % 50 == 49) R->Undo();
    }
    // Let the reader see the last state at least once.
    const int seen = frames;
    while (frames == seen) std::this_thread::yield();
    done = true;
    frame.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(Rec(1001).DrawCount(), 4 * 36);
}
