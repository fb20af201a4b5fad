// Reads, writes and merges one configuration file for a user interface: the
// path of a source file and the JSON object last read from it.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class FileObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ getSource WRITE setSource NOTIFY sourceChanged)
public:
    explicit FileObject(QObject* parent = nullptr);

    QString getSource() const { return source; }
    // Assigns the path; the signal is not emitted.
    void setSource(const QString& path) { source = path; }

    // The whole source file as UTF-8 text, empty when it cannot be read (no
    // regular file, or larger than any settings file); its JSON object
    // becomes the held object (an empty one otherwise).
    Q_INVOKABLE QString read();
    // Replaces the source file's content by the text. The old content stays
    // whole when the write fails (false).
    Q_INVOKABLE bool write(QString data);
    // data := the file's UTF-8 text; true when it is a JSON object or array.
    Q_INVOKABLE bool openFile(QString& filePath, QString& data);
    Q_INVOKABLE bool write2File(QString& data, QString filePath);
    // Lays the other parameter-tree file over the source file and writes the
    // source back; the merge adds the other file's value sets and returns
    // how many, -1 when the source cannot be read or written.
    Q_INVOKABLE int mergeValueByOtherTree(QString filePath);
    Q_INVOKABLE void replaceValueByOtherPath(QString filePath);

    // Sections of the held object: slice, print, machine and material.
    Q_INVOKABLE QJsonObject seliceSource();
    Q_INVOKABLE QJsonObject printSource();
    Q_INVOKABLE QJsonObject machineSource();
    Q_INVOKABLE QJsonObject materailSource();

signals:
    void sourceChanged(QString source);

private:
    QJsonObject Member(const char* key) const;

    QString source;
    QJsonObject m_Object;
};
