// One node of the sample tree model: its column values and its children,
// which it owns.
#pragma once

#include <QList>
#include <QVariant>

class TreeItem {
public:
    explicit TreeItem(const QList<QVariant>& data, TreeItem* parent = nullptr);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    // Sets the child's parent to this item, then appends it.
    void appendChild(TreeItem* child);
    // Null for a row out of range.
    TreeItem* child(int row) const;
    int childCount() const;
    int columnCount() const;
    // Invalid for a column out of range.
    QVariant data(int column) const;
    TreeItem* parent() const;
    // Position among the parent's children; 0 for the root, -1 when the
    // parent does not list it.
    int row() const;

private:
    QList<TreeItem*> m_Children;
    QList<QVariant> m_Data;
    TreeItem* m_Parent;
};
