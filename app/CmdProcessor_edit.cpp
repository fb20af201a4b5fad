// Handlers of the model editing words.
#include "CmdProcessor.h"

// Filled in with the document's editing operations.
void CmdProcessor::ModelInfo(QString) {}
// The handlers here share one form: a QString taken by value and no result. A caller therefore
// cannot learn from the call itself whether anything was changed.
void CmdProcessor::AddSubModel(QString) {}
void CmdProcessor::DelSubModel(QString) {}
void CmdProcessor::SetSubModelTypeFlag(QString) {}
void CmdProcessor::SetParentID(QString) {}
void CmdProcessor::SetMasterMesh(QString) {}
void CmdProcessor::Rotate(QString) {}
void CmdProcessor::Move(QString) {}
void CmdProcessor::MoveC2(QString) {}
void CmdProcessor::MoveMin2(QString) {}
void CmdProcessor::Scale(QString) {}
void CmdProcessor::Scale2(QString) {}
void CmdProcessor::ScaleAll2(QString) {}
void CmdProcessor::Mirror(QString) {}
void CmdProcessor::ResetModel(QString) {}
void CmdProcessor::Move2Plat(QString) {}
void CmdProcessor::Undo(QString) {}
void CmdProcessor::MergeModel(QString) {}
void CmdProcessor::DecomposeModel(QString) {}
void CmdProcessor::Decompose2ColorModel(QString) {}
void CmdProcessor::Surf2ColorModel(QString args)
{
    // The arguments are passed on untouched, so both handlers take the same argument format, and
    // any change to Decompose2ColorModel also changes this one.
    Decompose2ColorModel(args);
}
void CmdProcessor::Pause(QString) {}
void CmdProcessor::AutoPlace(QString) {}
void CmdProcessor::CopyModel(QString) {}
void CmdProcessor::DeleteModel(QString) {}
void CmdProcessor::DeleteAllModel(QString) {}
void CmdProcessor::DeletePurgeTower(QString) {}
void CmdProcessor::EntityInfo(QString) {}
void CmdProcessor::ConfigLink(QString) {}
void CmdProcessor::SubConfigRange(QString) {}
void CmdProcessor::AddSubConfig(QString) {}
void CmdProcessor::DelSubConfig(QString) {}
