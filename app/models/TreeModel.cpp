/*
 * Serves a fixed four-node tree to Qt views. The constructor builds it once, and each valid index
 * carries its TreeItem pointer, which itemOf turns back into a node for the other methods. The
 * root stands for the invalid index, so it gets no row of its own, and its values become the
 * horizontal headers.
 */
#include "models/TreeModel.h"

#include "models/TreeItem.h"

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    m_Root = new TreeItem({"root", "root"});
    auto* a = new TreeItem({"a", " "});
    auto* aa = new TreeItem({"aa", "bb"});
    auto* aaa = new TreeItem({"aaa", "bbb"});
    m_Root->appendChild(a);
    a->appendChild(aa);
    aa->appendChild(aaa);
}

TreeModel::~TreeModel()
{
    delete m_Root;
}

TreeItem* TreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : m_Root;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks the range through rowCount and columnCount, so a parent index in column 1 yields no
    // children here either.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TreeItem* child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem* parentItem = itemOf(index)->parent();
    if (!parentItem || parentItem == m_Root)
        return QModelIndex();
    // Column 0, because rowCount gives children to that column only: the parent of "aaa" is row 0,
    // column 0, holding "aa".
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    // An invalid index has column -1, so the root passes this test.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex& parent) const
{
    return itemOf(parent)->columnCount();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const TreeItem* item = itemOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return item->data(index.column());
    case NameRole:
        // The named roles ignore the index's column: the node "aa" gives "aa" and "bb" from either
        // one.
        return item->data(0);
    case SimplifyRole:
        return item->data(1);
    default:
        return QVariant();
    }
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_Root->data(section);
    return QVariant();
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QHash<int, QByteArray> TreeModel::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractItemModel::roleNames();
    roles[NameRole] = "name";
    roles[SimplifyRole] = "simplify";
    return roles;
}
