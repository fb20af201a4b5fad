// The current document and renderer as the parameter model and the model
// lists reach them: three accessors the hub hands over when it wires them,
// each following the hub's current document and renderer rather than
// holding a pointer that a later one would leave stale. Without a hub
// (nothing handed over) there is no document and no renderer.
#pragma once

#include <functional>

class CDataDoc;
class CRenderBase;

struct CurrentView {
    // Whether the first document has been created and initialised.
    std::function<bool()> started;
    // The current document and renderer, null while there is none.
    std::function<CDataDoc*()> doc;
    std::function<CRenderBase*()> render;

    bool Started() const { return started && started(); }
    CDataDoc* Doc() const { return doc ? doc() : nullptr; }
    CRenderBase* Render() const { return render ? render() : nullptr; }
    // The document and renderer once the first document has started, else
    // null.
    CDataDoc* StartedDoc() const { return Started() ? Doc() : nullptr; }
    CRenderBase* StartedRender() const { return Started() ? Render() : nullptr; }
};
