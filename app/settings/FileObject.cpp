// The configuration file object: reads a settings file as text and JSON,
// writes texts through the safe writer and lays another parameter-tree file
// over the source.
#include "settings/FileObject.h"

#include <QFile>
#include <QJsonValue>
#include <QStandardPaths>

#include "files/safefile.h"
#include "settings/paramtree.h"
#include "util/RegularFile.h"
#include "util/XNTools.h"

namespace {

constexpr qint64 kMaxTextBytes = qint64(ParamTree::kMaxFileBytes);

// The text of a regular file no larger than a settings file; empty and
// false otherwise.
bool ReadText(const QString& path, QString& text)
{
    text.clear();
    QFile f(path);
    if (!OpenRegularQFile(f, QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.read(kMaxTextBytes + 1);
    if (bytes.size() > kMaxTextBytes || f.error() != QFileDevice::NoError) return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool WriteText(const QString& path, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return CSafeFile::WriteWhole(path.toUtf8().toStdString(), bytes.constData(), size_t(bytes.size()));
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
    const int r = mine.MergeValueByOtherTree(other);
    if (mine.WriteToFile(source.toUtf8().toStdString()) != 0) return -1;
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
    return m_Object.value(key).toObject();
}

QJsonObject FileObject::seliceSource() { return Member("1"); }
QJsonObject FileObject::printSource() { return Member("16"); }
QJsonObject FileObject::machineSource() { return Member("256"); }
QJsonObject FileObject::materailSource() { return Member("4096"); }
