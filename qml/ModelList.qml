import QtQuick 2.15

// Rows of the model list: one per model with its selection state nSelected.
ListModel {
}
