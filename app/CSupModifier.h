// Model of the support editor panels: the supports of the entity being
// edited, their filter and the current support.
#pragma once

#include <QObject>

class CSupModifier : public QObject {
    Q_OBJECT
public:
    static CSupModifier* Instance();

signals:
    void signal_UpdateCurSupList();
    void signal_UpdateFilterSupList();
    void signal_CurSupIdxChanged(int index);

public slots:
    // The renderer's picked support entity becomes the current support.
    void SetCurSupIdx(int nEntityID);

private:
    explicit CSupModifier(QObject* parent = nullptr);
};
