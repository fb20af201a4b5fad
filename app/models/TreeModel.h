// A read-only tree model over fixed sample data, registered for QML.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QObject>

class TreeItem;

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Values start above Qt::UserRole, clear of Qt's built-in roles; SimplifyRole is one higher
    // and reads column 1.
    enum Roles { NameRole = Qt::UserRole + 1, SimplifyRole };

    explicit TreeModel(QObject* parent = nullptr);
    ~TreeModel() override;

    Q_INVOKABLE QAbstractItemModel* model() { return this; }

public slots:
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Gives the root for an invalid index. A valid one must come from this model, since its
    // internal pointer is cast without a check.
    TreeItem* itemOf(const QModelIndex& index) const;

    // Owned, and set for the model's whole life; no node is added or removed after construction,
    // so pointers held in indexes stay good until then.
    TreeItem* m_Root;
};
