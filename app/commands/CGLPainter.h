// The QML item that hosts the OpenGL 3D view. On every scene-graph
// synchronisation of its window it hands the window to the hub; on the first
// one it also hands over its parent, the QML main window, and the hub makes
// the renderer and the first document.
#pragma once

#include <QQuickItem>

class QQuickWindow;

class CGLPainter : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)
public:
    explicit CGLPainter(QQuickItem* parent = nullptr);

    qreal t() const { return m_t; }
    void setT(qreal t);

signals:
    void tChanged();

public slots:
    void sync();
    void cleanup();

private slots:
    void handleWindowChanged(QQuickWindow* win);

private:
    qreal m_t = 0.0;
    // Whether the renderer and document made by the first synchronisation
    // have been handed to this item's thread.
    bool m_bHandedOver = false;
};
