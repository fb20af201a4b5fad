// Handlers of the view, selection, clip, surface, paint, image and support
// words.
#include "CmdProcessor.h"

#include "CUIBinder.h"

// Filled in with the renderer's view operations.
void CmdProcessor::View(QString) {}
void CmdProcessor::Clip(QString) {}
void CmdProcessor::SelectAllModel(QString) {}
void CmdProcessor::SelectModels(QString) {}
void CmdProcessor::SelectSingletonEntity(QString) {}
void CmdProcessor::HideGroup(QString) {}
void CmdProcessor::SetGroupFlagBit(QString) {}
void CmdProcessor::ShowPlane(QString) {}
void CmdProcessor::PathColor(QString) {}

void CmdProcessor::ClearPrompt(QString)
{
    // The request travels as a prompt whose text is the word "clear", not through a call of its
    // own. Keep the literal as it is and do not translate it. The handler's own argument is
    // ignored, so anything typed after the word makes no difference.
    CUIBinder::Instance()->PushPrompt(QStringLiteral("clear"), 0);
}

// The handlers from here to the end have empty bodies: calling one has no effect, whatever its
// argument.
void CmdProcessor::Surface(QString) {}
void CmdProcessor::PickThing(QString) {}
void CmdProcessor::ReverseSurf(QString) {}
void CmdProcessor::AutoFixNormal(QString) {}
void CmdProcessor::PaintModel(QString) {}
void CmdProcessor::PaintEnd(QString) {}
void CmdProcessor::ImageTexture(QString) {}
void CmdProcessor::ImagePreview(QString) {}
void CmdProcessor::ImageProcess(QString) {}
void CmdProcessor::Text2Image(QString) {}
void CmdProcessor::Voxelization(QString) {}
void CmdProcessor::SnapScreen(QString) {}
void CmdProcessor::SnapThumbnail(QString) {}
void CmdProcessor::MeshPointCloud(QString) {}
void CmdProcessor::SupportDesign(QString) {}
void CmdProcessor::ToggleSupEnable(QString) {}
void CmdProcessor::ClearSupport(QString) {}
void CmdProcessor::ExitSup(QString) {}
