.pragma library

// Sizes and places a combo box's list inside the window before it opens.
// Left to move and shrink a list that does not fit on its own, the popup
// keeps the list's old scroll range, and its last entries stay below the
// popup's edge, out of reach. rows entries of rowHeight pixels; y0 is where
// the list would open (relative to the box); margin is kept to the window's
// edges.
function fit(box, rows, rowHeight, windowHeight, y0, margin) {
    var p = box.popup
    var h = Math.min(rows * rowHeight + p.topPadding + p.bottomPadding, windowHeight - 2 * margin)
    var top = box.mapToItem(null, 0, 0).y
    p.height = Math.max(0, h)
    p.y = Math.max(margin - top, Math.min(y0, windowHeight - margin - top - h))
}
