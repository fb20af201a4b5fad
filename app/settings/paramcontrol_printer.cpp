// The printers the printer-connection application reports, and taking over
// the current printer's setup into the general configuration.
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <set>

#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "util/cfutility.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

QString ParamControl::GetCurPrinterSN()
{
    if (!CUIBinder::Instance()->CurProcessor()->IsToveLaunched()) m_strCurPrinterSN.clear();
    return m_strCurPrinterSN;
}

int ParamControl::checkPrinterConnect(QString sn)
{
    return CUIBinder::Instance()->CurProcessor()->PrinterLinkState(sn);
}

QVariantList ParamControl::getPrinterList()
{
    return CUIBinder::Instance()->CurProcessor()->m_PrinterList;
}

bool ParamControl::toveLaunched()
{
    return CUIBinder::Instance()->CurProcessor()->IsToveLaunched();
}

void ParamControl::setTovePath(QString path)
{
    m_Dirs["Tove"] = URL2FileName(path);
}

void ParamControl::setCurPrinter(QString sn)
{
    // The printer client calls this from the thread that handles the
    // connection application's messages; the configuration is changed on
    // the thread that owns the model.
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, sn] { setCurPrinter(sn); }, Qt::QueuedConnection);
        return;
    }
    bool found = CUIBinder::Instance()->CurProcessor()->SetCurPrinter(sn);
    if (found) getCurPrinterInfo();
    else sn.clear();
    m_strCurPrinterSN = sn;
}

QVariantMap ParamControl::getCurPrinterInfo()
{
    QVariantMap info = CUIBinder::Instance()->CurProcessor()->m_CurPrinterInfo;
    int n = info["nozzleNumber"].toInt();
    int m1 = info["mat1"].toInt();
    int m2 = info["mat2"].toInt();
    int t = info["typeID"].toInt();
    double d = info["nozzleDia"].toDouble();

    setItemIntValue("Extruder 1", 1);
    setItemIntValue("Extruder 2", std::max(n, 1) - 1);
    QString dia = QString::number(d, 'f', 1) + "mm";
    if (n == 2) UpdateCurPrinterInfoIntValue("E2 Mat", "Mat ID", m2);
    UpdateCurPrinterInfoIntValue("E1 Mat", "Mat ID", m1);
    UpdateCurPrinterInfoStrValue("E1 Dia", "E1 Dia", dia);
    if (GetIntParam(m_CfgManager.GetGeneralConfig(), "Model ID", -1) != t)
        UpdateCurPrinterInfoIntValue("Model Name", "Model ID", t);
    return info;
}

void ParamControl::UpdateCurPrinterInfoIntValue(QString key, QString listKey, int nValue)
{
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* list = cfg.GetItem(listKey.toUtf8().toStdString());
    if (!list) {
        std::printf("UpdateCurPrinterInfoIntValue() Error: no item %s\n", listKey.toUtf8().constData());
        return;
    }
    for (size_t i = 0; i < list->nValues.size(); ++i)
        if (list->nValues[i] == nValue) {
            setGeneralItemIntValue(key, static_cast<int>(i));
            return;
        }
}

void ParamControl::UpdateCurPrinterInfoStrValue(QString key, QString listKey, QString strValue)
{
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* list = cfg.GetItem(listKey.toUtf8().toStdString());
    if (!list) {
        std::printf("UpdateCurPrinterInfoStrValue() Error: no item %s\n", listKey.toUtf8().constData());
        return;
    }
    std::string v = strValue.toUtf8().toStdString();
    for (size_t i = 0; i < list->strValues.size(); ++i)
        if (list->strValues[i] == v) {
            setGeneralItemIntValue(key, static_cast<int>(i));
            return;
        }
}

void ParamControl::InsterPrinterMaterials(QList<QVariant> mats)
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, mats] { InsterPrinterMaterials(mats); },
                                  Qt::QueuedConnection);
        return;
    }
    if (mats.isEmpty()) return;
    std::set<int> known;
    for (const QVariant& v : getMatList()) known.insert(v.toMap()["Mat ID"].toInt());
    for (const QVariant& v : mats) {
        QVariantMap pm = v.toMap();
        int id = pm["Mat ID"].toInt();
        if (known.count(id)) continue;
        if (copyItemSet("ABS", pm["Mat Name"].toString(), "Mat Name", pm)) known.insert(id);
    }
}

QVariantMap ParamControl::getCurrentMaterialInfo(QString key)
{
    const ParamTree& cfg = m_CfgManager.GetCurConfig();
    const ParamItem* item = cfg.GetItem(key.toUtf8().toStdString());
    int idx = 0;
    if (!item || !item->GetCurIntValue(idx)) return QVariantMap();
    QVariantList mats = getMatList();
    if (idx < 0 || idx >= mats.size()) {
        std::printf("getCurrentMaterialInfo() Error: material %d of %s is not in the list\n", idx,
                    key.toUtf8().constData());
        return QVariantMap();
    }
    return mats[idx].toMap();
}
