// What the 3D window shows: meshes (the 3D view) and layer models (the 2D
// view), the angle panel of region picking, and the notices of the
// renderer's edit mode. The renderer reads and switches them; the parameter
// model publishes them to the QML under its property names (show3D,
// show2D, showPickParam, editMode) and its flags are the ones the hub hands
// to the renderers it makes.
//
// In the simple interface one view shows at a time; in the advanced one
// both may, and switching the last one off shows the other.
//
// The frame reads the flags on the render thread while the GUI thread
// switches them, so they are atomic; the change signals are emitted on the
// thread that switched.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class CViewFlags : public QObject {
    Q_OBJECT
public:
    explicit CViewFlags(QObject* parent = nullptr) : QObject(parent) {}

    int Show3D() const { return m_nShow3D; }
    int Show2D() const { return m_nShow2D; }
    bool Advanced() const { return m_bAdvanced; }
    int ShowPickParam() const { return m_nShowPickParam; }

    // Each announces a change of its own flag, and of the other view's flag
    // when the layout's rule switches that one too.
    void SetShow3D(int v);
    void SetShow2D(int v);
    // Leaving the advanced layout with both views shown keeps the 3D one.
    void SetAdvanced(bool advanced);
    void SetShowPickParam(int v);
    // Tells the listeners that the renderer's edit mode is now mode.
    void AnnounceEditMode(int mode) { emit editModeChanged(mode); }

    // Extruders of the configuration in use: a purge tower shows only with
    // two. 1 until a source is set.
    int NozzleCount() const { return m_NozzleCount ? m_NozzleCount() : 1; }
    // Set once, before the flags are shared with a renderer.
    void SetNozzleCountSource(std::function<int()> source) { m_NozzleCount = std::move(source); }

signals:
    void show3DChanged(int show3D);
    void show2DChanged(int show2D);
    void showPickParamChanged(int showPickParam);
    void editModeChanged(int editMode);

private:
    std::atomic<int> m_nShow3D{1};
    std::atomic<int> m_nShow2D{0};
    std::atomic<bool> m_bAdvanced{false};
    std::atomic<int> m_nShowPickParam{0};
    std::function<int()> m_NozzleCount;
};
