// Which print-set field each print-set descriptor row of the material
// database shows, and how the value is scaled on the way.
#pragma once

#include "settings/materials/PrintMaterial.h"

#include <cstddef>
#include <vector>

namespace matfield {

enum Kind
{
    Float,          // shown as is
    Int,            // integer field
    Percent,        // fraction shown times 100
    PercentNudged,  // fraction shown times 100, plus 0.0001
};

struct Field
{
    int id;        // descriptor ID
    Kind kind;
    size_t offset; // byte offset of the field in QM_tagMateriPrintSet
};

// Every descriptor ID with a print-set field, in descriptor-table order.
const std::vector<Field>& PrintSetFields();

// The field of a descriptor ID, or null when the ID has none.
const Field* FindField(int id);

// The value a descriptor row shows for the field of a set.
double ReadShown(const QM_tagMateriPrintSet& s, const Field& f);

// Stores an edited value: integers truncated, percentages divided by 100.
void WriteShown(QM_tagMateriPrintSet& s, const Field& f, double value);

}  // namespace matfield
