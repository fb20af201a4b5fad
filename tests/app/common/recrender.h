// A renderer without a view for headless tests: keeps one record per entity
// ID (kind bits, state bits, colours, parent, transform, box) from the data
// the document's signals point at, and logs every slot call in order.
//
// The add and update slots read the whole mesh, layer stack or voxel model
// they are given, so data freed too early shows under AddressSanitizer.
#pragma once

#include <QMatrix4x4>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <QVector>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "support/CSupportBuilder.h"
#include "mesh/cmesh.h"
#include "slice/path.h"
#include "fill/voxel.h"

// State is a set of maps plus a list of calls. The methods that touch these hold m_Mutex, so a
// worker thread can drive the slots while a test reads. The private helpers do not lock and rely
// on their caller to hold it.
class RecRender : public CRenderBase {
public:
    // One slot call: its name, the IDs it named, its text and two numbers.
    struct Call {
        QString slot;
        QVector<int> ids;
        QString text;
        int a = 0;
        int b = 0;
    };

    // ---- what the tests read
    std::vector<Call> Log() const
    {
        // The log is copied under the lock, so the caller can walk the result while other threads
        // go on appending.
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Log;
    }
    std::vector<Call> Calls(const QString& slot) const
    {
        std::vector<Call> out;
        // Log() has released the lock before the comparing starts. The name must match the text
        // given to Record exactly, for example "AddMeshGLData", and the calls keep their order.
        for (const Call& c : Log())
            if (c.slot == slot) out.push_back(c);
        return out;
    }
    void ClearLog()
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // Records, facet counts and pauses stay, so a test can set up its entities, clear, and
        // then look only at the calls that follow.
        m_Log.clear();
    }
    bool Has(int id) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Records.count(id) != 0;
    }
    std::vector<int> IDs() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        std::vector<int> ids;
        // The IDs come out in ascending order, because m_Records is a sorted map.
        for (const auto& r : m_Records) ids.push_back(r.first);
        return ids;
    }
    // Facets of the mesh the record was last built from.
    size_t Facets(int id) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        auto it = m_Facets.find(id);
        // A result of 0 can mean an empty mesh or no entry; Has tells whether there is a record.
        // After AddLayerGLData the number counts contour points, and after AddVoxelGLData it
        // counts cells.
        return it == m_Facets.end() ? 0 : it->second;
    }
    std::map<int, IndexVec> Pauses() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Pauses;
    }
    void Select(int id, bool on)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // Touches this one record: other selected records stay selected, linked ones do not
        // follow, and nothing is logged. An unknown ID is ignored.
        if (ShaderData* r = Find(id)) r->stateFlag.set(S_Selected, on);
    }

    // ---- direct operations
    QMatrix4x4 GetEntityCurMat(int nEntityID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        ShaderData* r = Find(nEntityID);
        // An unknown ID gives the identity matrix, which a caller cannot tell from an entity that
        // has not moved.
        return r ? r->TransMat : QMatrix4x4();
    }
    ShaderData* GetShaderDataByID(int nEntityID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The pointer leads into m_Records and the lock ends with the return, so the caller uses
        // it unguarded. It stays valid until DelEntityData erases this ID; adding other records
        // does not move it.
        return Find(nEntityID);
    }
    std::vector<int> GetSelectedIDs(int typeMask, bool onlyVisible) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        std::vector<int> ids;
        // One common bit with typeMask is enough, so T_Mesh | T_Layers finds records of either
        // kind. A record without kind bits is never found.
        for (auto& r : m_Records)
            if (r.second.stateFlag[S_Selected] && (r.second.typeFlag.to_ulong() & unsigned(typeMask)) &&
                (!onlyVisible || !r.second.stateFlag[S_Hidden]))
                ids.push_back(r.first);
        return ids;
    }
    bool GetEntitiesBox(int typeMask, QVector3D& min, QVector3D& max, bool onlySelected, bool onlyVisible) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The box starts inside out, min at 1e10 and max at -1e10, so the first record that Grow
        // adds replaces both.
        min = QVector3D(1e10f, 1e10f, 1e10f);
        max = -min;
        bool any = false;
        for (auto& r : m_Records) {
            const ShaderData& d = r.second;
            if (!(d.typeFlag.to_ulong() & unsigned(typeMask))) continue;
            if (onlySelected && !d.stateFlag[S_Selected]) continue;
            if (onlyVisible && d.stateFlag[S_Hidden]) continue;
            Grow(min, max, d);
            any = true;
        }
        // Without a match the caller gets a 100-unit cube at the origin instead of the inside-out
        // start box, and false tells it that nothing was found.
        if (!any) {
            min = QVector3D(0, 0, 0);
            max = QVector3D(100, 100, 100);
        }
        return any;
    }
    void GetEntitiesBox(std::vector<int> ids, QVector3D& min, QVector3D& max) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // This overload has no fallback: if none of the IDs has a record, min stays at 1e10 and
        // max at -1e10, and the caller must expect that.
        min = QVector3D(1e10f, 1e10f, 1e10f);
        max = -min;
        for (int id : ids)
            if (ShaderData* r = Find(id)) Grow(min, max, *r);
    }
    bool UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        ShaderData* r = Find(nEntityID);
        if (!r) return false;
        // Overwrites the box alone; TransMat and the linked records stay as they are.
        r->boxMin = min;
        r->boxMax = max;
        return true;
    }
    void SetEntityFlag(int nEntityID, unsigned bit, BitOperate op) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (ShaderData* r = Find(nEntityID)) r->SetStateFlag(bit, op);
    }
    void _MoveSelectedEntities(QVector3D offset, std::vector<int> ids, bool) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The log takes the list as given, including IDs without a record, which the loop below
        // skips.
        Record("_MoveSelectedEntities", QVector<int>(ids.begin(), ids.end()));
        QMatrix4x4 t;
        // Apply hands the same matrix on to linked records, so a child follows its parent without
        // being named in ids.
        t.translate(offset);
        for (int id : ids)
            if (ShaderData* r = Find(id)) Apply(*r, t);
    }
    void _RotateSelectedEntities(QVector3D angles, std::vector<int> ids, bool bRefresh) override
    {
        {
            // The inner block ends this lock before the document is called at the end of the
            // method.
            std::lock_guard<std::recursive_mutex> lock(m_Mutex);
            Record("_RotateSelectedEntities", QVector<int>(ids.begin(), ids.end()));
            // The vector holds axis and angle in one: its direction is the axis and its length the
            // degrees, so (0, 0, 90) is a quarter turn about z. Length 0 has no axis and would
            // divide by zero below, so it is skipped.
            const float angle = angles.length();
            for (int id : ids) {
                ShaderData* r = Find(id);
                if (!r || angle == 0) continue;
                // Each named record turns about the centre of its own box. The matrix acts on a
                // point from right to left: centre to origin, turn, and back.
                const QVector3D c = (r->boxMin + r->boxMax) / 2;
                QMatrix4x4 m;
                m.translate(c);
                m.rotate(angle, angles / angle);
                m.translate(-c);
                Apply(*r, m);
            }
        }
        // The mutex is free again here, so the document can call back in, or wait for another
        // thread that needs this renderer, without this thread holding it up.
        if (bRefresh && m_pDoc) m_pDoc->UpdateEntityBoxInRender(ids, false);
    }
    void SetPauseLayers(std::map<int, IndexVec> pauseLayers) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The new map replaces the old one as a whole; nothing is merged, and the call is not
        // logged.
        m_Pauses.swap(pauseLayers);
    }
    QVector3D GetTextureTransVector() override { return QVector3D(); }
    void SetPrevConfig(QString json) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_PrevConfig = json;
    }

    // ---- slots
    void AddMeshGLData(const CMesh* mesh, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // Logged before FromMesh looks at the ID, so a mesh with a negative ID leaves a log entry
        // but no record.
        Record("AddMeshGLData", {mesh->m_nEntityID}, QString(), nSelMode);
        FromMesh(*mesh, nSelMode);
    }
    void AddLayerGLData(const CLayers* layers, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        const int id = layers->m_nEntityID;
        Record("AddLayerGLData", {id}, QString(), nSelMode);
        if (id < 0) return;
        ShaderData& r = Make(id);
        // Adds the bit to whatever the record holds already, since Make returns an existing record
        // unchanged.
        r.typeFlag |= T_Layers;
        const _BoundBox3 b = layers->GetBoundBox(true);
        SetBox(r, b);
        size_t points = 0;
        for (const CLayer& l : *layers)
            for (const Contour& c : l.m_Contours) points += c.size();
        // For a stack the count is contour points: two layers with one contour of 4 points each
        // give 8.
        m_Facets[id] = points;
        SelectNew(id, nSelMode);
    }
    void AddTaskGLData(const void* task, int nEntityID, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("AddTaskGLData", {nEntityID}, QString(), nSelMode);
        // The task is only compared with null and never read. Its record gets a kind and perhaps
        // the selection, but no box and no count.
        if (nEntityID < 0 || !task) return;
        Make(nEntityID).typeFlag |= T_Layers;
        SelectNew(nEntityID, nSelMode);
    }
    void AddVoxelGLData(const VoxelMesh* voxel, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        const int id = voxel->m_nEntityID;
        Record("AddVoxelGLData", {id}, QString(), nSelMode);
        if (id < 0) return;
        Make(id).typeFlag |= T_Mesh;
        size_t n = 0;
        for (const auto& plane : voxel->m_Body)
            for (const auto& row : plane) n += row.size();
        // The count is the number of cells: 2 planes of 3 rows with 4 cells give 24. nSelMode goes
        // into the log only.
        m_Facets[id] = n;
    }
    void UpdateMeshGLData(const CMesh* mesh, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("UpdateMeshGLData", {mesh->m_nEntityID}, QString(), nSelMode);
        // Passes 0 in place of nSelMode, so an update leaves the selection alone; the mode given
        // is still in the log. A record that does not exist yet is created.
        FromMesh(*mesh, 0);
    }
    void UpdateLayersGLData(const CLayers* layers, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("UpdateLayersGLData", {layers->m_nEntityID}, QString(), nSelMode);
        // Called for the reading it does. The result is dropped, so the record's box and count
        // stay as they were.
        layers->GetBoundBox(true);
    }
    void UpdateTaskGLData(const void*, int nEntityID, int nSelMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("UpdateTaskGLData", {nEntityID}, QString(), nSelMode);
    }
    void UpdateSupportsData(const void* builder) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The cast checks nothing: the caller must really pass a CSupportBuilder.
        const auto* b = static_cast<const CSupportBuilder*>(builder);
        QVector<int> ids;
        for (const CSupport& s : b->m_Supports) {
            // kinds[k] belongs to meshes[k], so both arrays must keep the same order: surface,
            // top, body.
            const unsigned kinds[3] = {unsigned(s.m_Type == SurfaceSupport ? T_SupSurf : T_SupSuspend),
                                       unsigned(T_SupTop), unsigned(T_SupBody)};
            const CMesh* meshes[3] = {&s.m_TopSurf, &s.m_TopMesh, &s.m_BodyMesh};
            for (int k = 0; k < 3; ++k) {
                const CMesh& m = *meshes[k];
                // An empty or unnumbered part gets neither a record nor a place in the logged
                // list.
                if (m.m_Facets.empty() || m.m_nEntityID < 0) continue;
                ids.append(m.m_nEntityID);
                FromMesh(m, 0);
                // at() cannot throw here, because FromMesh has just made the record for this
                // non-negative ID.
                ShaderData& r = m_Records.at(m.m_nEntityID);
                // Assigned, not added: this drops the bits FromMesh derived from the ID range, and
                // the old kind when a support has changed its type.
                r.typeFlag = std::bitset<32>(T_Mesh | T_SubMesh | kinds[k]);
            }
        }
        // Logged after the loop, because the list of IDs is complete only then.
        Record("UpdateSupportsData", ids);
    }
    void UpdateSupportData(const void* support, int nParentID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        const auto* s = static_cast<const CSupport*>(support);
        // Only logs: a is 1 for an enabled support and 0 otherwise, b is the parent. The ID is
        // that of the top surface.
        Record("UpdateSupportData", {s->m_TopSurf.m_nEntityID}, QString(), s->IsEnabled() ? 1 : 0, nParentID);
    }
    void SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("SetEntityTypeColor", {nEntityID}, QString(), nType);
        ShaderData* r = Find(nEntityID);
        if (!r) return;
        r->CustomColor.assign(colors.begin(), colors.end());
        // A positive type replaces all kind bits; 0 or less changes the colours only.
        if (nType > 0) r->typeFlag = std::bitset<32>(unsigned(nType));
    }
    void SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("SetEntitySDataFlags", {nEntityID});
        ShaderData* r = Find(nEntityID);
        if (!r) return;
        // Stops at the end of the shorter list: two bits with one value set the first bit only.
        for (int i = 0; i < bits.size() && i < values.size(); ++i) r->SetStateFlag(unsigned(bits[i]), values[i]);
    }
    void SetParent(int nParentID, int nChildID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("SetParent", {nParentID, nChildID});
        ShaderData* p = Find(nParentID);
        ShaderData* c = Find(nChildID);
        // Both records must exist already; otherwise the call leaves nothing but its log entry.
        if (!p || !c) return;
        p->linkedIDs.insert(nChildID);
        // Points at the parent's entry in m_Records, which stays in place until it is erased;
        // DelEntityData clears the pointer then.
        c->parent = p;
    }
    void ActionFinish(int nFunc, int nRet) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("ActionFinish", {}, QString(), nFunc, nRet);
    }
    void DelEntityData(QVector<int> nEntityIDs, QString name) override
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_Mutex);
            Record("DelEntityData", nEntityIDs, name);
            for (int id : nEntityIDs) {
                // Children must lose their pointer before the erase, or it would lead to freed
                // memory. They keep their own records. An ID still listed in some linkedIDs is
                // skipped by Apply, as Find returns null for it.
                for (auto& r : m_Records)
                    if (r.second.parent && r.second.parent->nEntityID == id) r.second.parent = nullptr;
                m_Records.erase(id);
                m_Facets.erase(id);
            }
        }
        // Both signals go out after the lock is released, because directly connected receivers run
        // inside the emit and may call back.
        if (!name.isEmpty()) emit signal_Prompt("Delete entity: " + name, 0);
        emit signal_EntityDataReleased(nEntityIDs);
    }
    void UpdateModelTreeByRender() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("UpdateModelTreeByRender", {});
    }
    void UpdatePickRegion(CPickRegion*) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The region is not read. The entry carries the fixed ID 400, the first of the range that
        // FromMesh marks T_PickSurf.
        Record("UpdatePickRegion", {400});
    }
    // Logged with the entity and the path; the picture's end is the test's
    // to give (PictureDone or signal_ThumbnailDone).
    void TakeThumbnail(QString path, int nEntityID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Record("TakeThumbnail", {nEntityID}, path);
        // Kept apart from the log, as one text such as "a.png 1001", until TakeThumbnails collects
        // it.
        m_Thumbs << path + " " + QString::number(nEntityID);
    }
    bool DrawsPictures() const override { return m_bDraws; }
    // The pictures asked for since the last call, each "path id", in order
    // (ClearLog leaves them).
    QStringList TakeThumbnails()
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        QStringList thumbs;
        // Swapping empties the member, so each request is handed out once.
        thumbs.swap(m_Thumbs);
        return thumbs;
    }

    QString m_PrevConfig;
    // Whether the document's saves wait for the ends of their pictures.
    std::atomic<bool> m_bDraws{false};

private:
    QStringList m_Thumbs;
    // The caller must hold m_Mutex for as long as it uses the pointer.
    ShaderData* Find(int id)
    {
        auto it = m_Records.find(id);
        return it == m_Records.end() ? nullptr : &it->second;
    }
    ShaderData& Make(int id)
    {
        // try_emplace leaves an existing entry alone, so adding an entity again keeps its
        // transform, colours, flags and links.
        auto it = m_Records.try_emplace(id).first;
        it->second.nEntityID = id;
        return it->second;
    }
    void Record(const char* slot, QVector<int> ids, QString text = QString(), int a = 0, int b = 0)
    {
        // What a and b mean depends on the slot: a selection mode, a type, or a function and its
        // result.
        m_Log.push_back({QString::fromLatin1(slot), std::move(ids), std::move(text), a, b});
    }
    static void SetBox(ShaderData& r, const _BoundBox3& b)
    {
        r.boxMin = QVector3D(float(b.min.x), float(b.min.y), float(b.min.z));
        r.boxMax = QVector3D(float(b.max.x), float(b.max.y), float(b.max.z));
    }
    static void Grow(QVector3D& min, QVector3D& max, const ShaderData& d)
    {
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], d.boxMin[k]);
            max[k] = std::max(max[k], d.boxMax[k]);
        }
    }
    // The transform of the record and of every record linked to it; the box
    // follows as the image of its corners.
    void Apply(ShaderData& r, const QMatrix4x4& m)
    {
        // The new matrix goes on the left, so it acts after the moves the record already holds.
        r.TransMat = m * r.TransMat;
        QVector3D mn(1e10f, 1e10f, 1e10f), mx = -mn;
        // The three bits of k pick a corner: k = 5 is max x, min y, max z. All eight are needed
        // because a turn can make any of them the outermost. The result bounds the old box, not
        // the mesh, so it can grow: a unit square turned twice by 45 degrees about its centre
        // becomes 1.41 and then 2 wide.
        for (int k = 0; k < 8; ++k) {
            const QVector3D c((k & 1) ? r.boxMax.x() : r.boxMin.x(), (k & 2) ? r.boxMax.y() : r.boxMin.y(),
                              (k & 4) ? r.boxMax.z() : r.boxMin.z());
            const QVector3D p = m.map(c);
            for (int a = 0; a < 3; ++a) {
                mn[a] = std::min(mn[a], p[a]);
                mx[a] = std::max(mx[a], p[a]);
            }
        }
        r.boxMin = mn;
        r.boxMax = mx;
        // Linked records get the same matrix, so they turn about the parent's centre and not their
        // own. The links must not form a ring, or this recursion would not end.
        for (int id : r.linkedIDs)
            if (ShaderData* l = Find(id)) Apply(*l, m);
    }
    void SelectNew(int id, int nSelMode)
    {
        // Only IDs from 1000 to 65534 can be selected here, and mode 0 leaves the selection alone.
        if (id < 1000 || id > 65534 || nSelMode == 0) return;
        // Mode 1 makes this the only selected record; other non-zero modes add it to the
        // selection.
        if (nSelMode == 1)
            for (auto& r : m_Records) r.second.stateFlag.reset(S_Selected);
        m_Records.at(id).stateFlag.set(S_Selected);
    }
    void FromMesh(const CMesh& mesh, int nSelMode)
    {
        const int id = mesh.m_nEntityID;
        if (id < 0) return;
        // Must be asked before Make, which creates the record.
        const bool fresh = m_Records.count(id) == 0;
        ShaderData& r = Make(id);
        // The ID range sets kind and state only once, so a later update keeps what
        // SetEntityTypeColor, UpdateSupportsData or a test has set. For example 150 becomes a
        // transparent T_Plat, 350 a hidden T_Plane, and 50 or 1000 plain T_Mesh.
        if (fresh) {
            if (id >= 100 && id < 200) {
                r.typeFlag |= T_Plat;
                r.stateFlag.set(S_Transparent);
            } else if (id >= 200 && id < 300) {
                r.typeFlag |= T_Axis;
            } else if (id >= 300 && id < 400) {
                r.typeFlag |= T_Plane;
                r.stateFlag.set(S_Hidden);
                r.stateFlag.set(S_Transparent);
            } else if (id >= 400 && id < 1000) {
                r.typeFlag |= T_Mesh | T_PickSurf;
            } else {
                r.typeFlag |= T_Mesh;
            }
        }
        // Every vertex is read: data freed too early shows here.
        _BoundBox3 b;
        for (const _Point3<double>& p : mesh.m_Vertexes) b.Add(p);
        for (const CFacet& f : mesh.m_Facets) (void)f.m_VertexIdx[0];
        // The mesh's own box wins over the one gathered from its vertices. If both are empty, the
        // record keeps the box it had.
        if (!mesh.m_Box.IsEmpty())
            SetBox(r, mesh.m_Box);
        else if (!b.IsEmpty())
            SetBox(r, b);
        m_Facets[id] = mesh.m_Facets.size();
        SelectNew(id, nSelMode);
    }

    // Mutable so that const readers can lock it, and recursive so that a thread holding it can
    // enter another method.
    mutable std::recursive_mutex m_Mutex;
    // Must be a container whose entries stay in place when others are added: parent and
    // GetShaderDataByID hand out pointers into it.
    std::map<int, ShaderData> m_Records;
    std::map<int, size_t> m_Facets;
    std::map<int, IndexVec> m_Pauses;
    std::vector<Call> m_Log;
};
