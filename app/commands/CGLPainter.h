// The QML item that hosts the OpenGL 3D view. Before its window's first
// scene-graph synchronisation, on the GUI thread, it hands the hub its
// parent, the QML main window, and the window, and the hub makes the
// renderer and the first document there; on every synchronisation, on the
// thread that renders the scene (Qt's render thread or the GUI thread,
// whichever the render loop uses), it hands the window to the hub, which
// sizes the view.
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

protected:
    // Runs on the GUI thread before each synchronisation it was asked for
    // (polish): the first one has the hub make the view's objects.
    void updatePolish() override;

private slots:
    void handleWindowChanged(QQuickWindow* win);

private:
    // Hands the root and the window to the hub, which makes the renderer
    // and the document once. GUI thread only.
    void Attach();

    qreal m_t = 0.0;
};
