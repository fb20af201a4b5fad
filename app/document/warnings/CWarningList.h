// The warnings of a document's builds that stand for its models and print
// tasks, as the window's warning bar shows them: each speaks of the entities
// it was told for (the model, then what was made from it) and goes with the
// last of them or when the user puts the bar away. A build fills the list on
// its worker while the window reads it, so every operation takes its lock.
#pragma once

#include <QString>
#include <QVariantList>

#include <functional>
#include <limits>
#include <mutex>
#include <vector>

struct BuildWarning;

// One warning of one model: the engine's record, the name the model list
// shows for the first entity it speaks of, and the entities (the model, then
// the layer models and print tasks made from it, in that order).
struct ModelWarning {
    QString text;
    // The setting that prints what the warning speaks of, as the settings
    // name it ("Thin Wall"); empty when it names none.
    QString setting;
    // The heights it speaks of as printed; NaN when none.
    double zFrom = std::numeric_limits<double>::quiet_NaN();
    double zTo = std::numeric_limits<double>::quiet_NaN();
    QString model;
    std::vector<int> ids;

    // The engine's record, of the entities ids, named model.
    static ModelWarning Of(const BuildWarning& w, const QString& model, const std::vector<int>& ids);
    // "MODEL: TEXT", as the log, the bar and standard error give it.
    QString Line() const { return model.isEmpty() ? text : model + ": " + text; }
};

class CWarningList {
public:
    // The name the model list shows for an entity (empty when it is gone).
    using NameOf = std::function<QString(int id)>;

    // Appends warnings that speak of at least one entity each.
    void Add(const std::vector<ModelWarning>& added);
    // The warnings that stand, oldest first.
    std::vector<ModelWarning> Snapshot() const;
    // Forgets them all; false when there were none.
    bool Dismiss();
    // The entities ids are gone, or the models among them are built anew:
    // each warning speaks of what is left of its entities, named after the
    // first of them, and goes with the last. True when any changed.
    bool Forget(const std::vector<int>& ids, const NameOf& nameOf);
    // The warnings that speak of entity from speak of entity to instead (a
    // print task made from a layer model that then goes).
    void Pass(int from, int to);

    // The bar's rows: maps with "text" (the line), "model", "entityID" (the
    // first entity, which a click on the line selects) and "setting".
    static QVariantList Rows(const std::vector<ModelWarning>& warnings);

private:
    mutable std::mutex m_Mutex;
    std::vector<ModelWarning> m_Warnings;
};
