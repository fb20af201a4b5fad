/*
 * Builds a tree in which a node deletes its children recursively, so deleting the root frees the
 * whole tree and children must be heap-allocated.
 */
#include "models/TreeItem.h"

// Passing a parent records only the upward link; row gives -1 until appendChild lists the item.
TreeItem::TreeItem(const QList<QVariant>& data, TreeItem* parent) : m_Data(data), m_Parent(parent) {}

TreeItem::~TreeItem()
{
    qDeleteAll(m_Children);
}

void TreeItem::appendChild(TreeItem* child)
{
    child->m_Parent = this;
    m_Children.append(child);
}

TreeItem* TreeItem::child(int row) const
{
    return row >= 0 && row < m_Children.size() ? m_Children[row] : nullptr;
}

int TreeItem::childCount() const
{
    return m_Children.size();
}

int TreeItem::columnCount() const
{
    return m_Data.size();
}

QVariant TreeItem::data(int column) const
{
    return column >= 0 && column < m_Data.size() ? m_Data[column] : QVariant();
}

TreeItem* TreeItem::parent() const
{
    return m_Parent;
}

int TreeItem::row() const
{
    if (!m_Parent)
        return 0;
    return m_Parent->m_Children.indexOf(const_cast<TreeItem*>(this));
}
