// The footprints of models saved as meshes: what the program printed them
// from, read back from the files (saved by the window's own command), and
// the area two of them share.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "ScriptedRun.h"
#include "mesh/cmesh.h"

namespace footprints {

// The boxes of the STL meshes saved in folder, by file name.
inline std::vector<_BoundBox3> Saved(const QString& folder)
{
    std::vector<_BoundBox3> boxes;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.stl"}, QDir::Files, QDir::Name)) {
        CMesh m;
        if (m.LoadSTL(f.absoluteFilePath().toStdString()) < 0) {
            ADD_FAILURE() << "cannot read " << f.absoluteFilePath().toStdString();
            continue;
        }
        m.CalcBoundBox();
        boxes.push_back(m.m_Box);
    }
    return boxes;
}

// Every model of the window saved as a mesh into the folder out (made
// here), the save's message box closed, and the footprints read back.
inline std::vector<_BoundBox3> SaveAndRead(const scripted::Window& ui, const QString& out)
{
    QDir().mkpath(out);
    ui.eval("mainWnd.processCmd('setflag 0 mesh 1')");
    ui.eval("mainWnd.processCmd('save mesh " + QUrl::fromLocalFile(out + "/fp.stl").toString() + "')");
    ui.closeMessageBoxes();
    return Saved(out);
}

// The area in mm² that the footprints of a and b share.
inline double Overlap(const _BoundBox3& a, const _BoundBox3& b)
{
    const double w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
    const double h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
    return w > 0 && h > 0 ? w * h : 0.0;
}

}  // namespace footprints
