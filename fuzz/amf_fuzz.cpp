// AMF model files, plain XML or a zip archive holding one (the reader
// chooses by the first bytes, as the document's load does).
#include <QDir>
#include <QString>

#include "app_env.h"
#include "mesh_check.h"
#include "document/formats/AMFReader.h"

namespace {
QString g_WorkDir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvfuzz::StartApp();
    g_WorkDir = QString::fromStdString(orvfuzz::ScratchDir() + "/amf");
    QDir().mkpath(g_WorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = orvfuzz::WriteFile("input.amf", data, size);
    AMFReader amf(g_WorkDir);
    const int r = amf.ReadAMF(QString::fromStdString(path));
    if (r == 0)
        for (const CMesh& mesh : amf.m_MeshList) orvfuzz::CheckLoadedMesh(mesh, 0, "ReadAMF");
    return 0;
}
