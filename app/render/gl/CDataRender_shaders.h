// Sources of the renderer's two shader programs.
#pragma once

extern const char* const kMeshVertexShader;
extern const char* const kMeshFragmentShader;
extern const char* const kPathVertexShader;
extern const char* const kPathFragmentShader;
