/*
 * Reads, writes and merges the configuration file named by source, by default default.conf in the
 * application data folder. read() returns the text and also parses it into m_Object, which the
 * four section getters look into, so they show the last read() and not a later write(). The
 * merging functions load both files into parameter trees and write the result back to source.
 */
#include "util/FileObject.h"
#include "util/RegularFile.h"

#include <QFile>
#include <QJsonValue>
#include <QStandardPaths>

#include "util/XNTools.h"
#include "settings/paramtree.h"

namespace {

// Empties text on failure, so a caller that ignores the result sees the same as for an empty file.
bool ReadText(const QString& path, QString& text)
{
    QFile f(path);
    if (!OpenRegularQFile(f, QIODevice::ReadOnly)) {
        text.clear();
        return false;
    }
    text = QString::fromUtf8(f.readAll());
    return true;
}

bool WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QByteArray bytes = text.toUtf8();
    bool ok = f.write(bytes) == bytes.size();
    f.close();
    // Buffered bytes may reach the disk only in close(), so a full disk can show up here although
    // write() took every byte.
    return ok && f.error() == QFileDevice::NoError;
}

}  // namespace

FileObject::FileObject(QObject* parent)
    : QObject(parent),
      source(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/default.conf")
{
}

QString FileObject::read()
{
    QString text;
    ReadText(source, text);
    QJsonValue value;
    // Cleared first: after text that is no JSON object the getters return empty objects, not the
    // previous file's sections.
    m_Object = QJsonObject();
    if (!text.isEmpty() && XNTools::string2JsonValue(text, value) == XNTools::kOk && value.isObject())
        m_Object = value.toObject();
    return text;
}

bool FileObject::write(QString data)
{
    return WriteText(source, data);
}

bool FileObject::openFile(QString& filePath, QString& data)
{
    ReadText(filePath, data);
    QJsonValue value;
    if (data.isEmpty() || XNTools::string2JsonValue(data, value) != XNTools::kOk) return false;
    // An array at the top is accepted here, while read() keeps objects only. data holds the text
    // read even when the result is false.
    return value.isObject() || value.isArray();
}

bool FileObject::write2File(QString& data, QString filePath)
{
    return WriteText(filePath, data);
}

int FileObject::mergeValueByOtherTree(QString filePath)
{
    ParamTree mine, other;
    // A source that cannot be read is left alone rather than overwritten.
    if (mine.ParseFile(source.toUtf8().toStdString()) <= 0) return -1;
    other.ParseFile(filePath.toUtf8().toStdString());
    int r = mine.MergeValueByOtherTree(other);
    mine.WriteToFile(source.toUtf8().toStdString());
    return r;
}

void FileObject::replaceValueByOtherPath(QString filePath)
{
    ParamTree mine, other;
    if (mine.ParseFile(source.toUtf8().toStdString()) <= 0) return;
    other.ParseFile(filePath.toUtf8().toStdString());
    mine.ReplaceValueByOtherTree(other, false, false, false);
    mine.WriteToFile(source.toUtf8().toStdString());
}

QJsonObject FileObject::Member(const char* key) const
{
    // A missing key, or a value that is no object, gives an empty object.
    return m_Object.value(key).toObject();
}

QJsonObject FileObject::seliceSource() { return Member("1"); }
QJsonObject FileObject::printSource() { return Member("16"); }
QJsonObject FileObject::machineSource() { return Member("256"); }
QJsonObject FileObject::materailSource() { return Member("4096"); }
