// The QML item that hosts the OpenGL 3D view. On every scene-graph
// synchronisation of its window it hands the window to the hub; on the first
// one it also hands over its parent, the QML main window.
#pragma once

#include <QQuickItem>

class QQuickWindow;

class CGLPainter : public QQuickItem {
    Q_OBJECT
public:
    explicit CGLPainter(QQuickItem* parent = nullptr);

public slots:
    void sync();

private slots:
    void handleWindowChanged(QQuickWindow* win);
};
