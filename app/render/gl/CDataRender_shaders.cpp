// Shader sources of the renderer: the mesh program (lit triangles, clip
// bounds, out-of-volume stripes and the pick encodings) and the path program
// (coloured line strips). GLSL 1.10; the precision qualifiers are defined
// away by the toolkit on desktop OpenGL.
#include "render/gl/CDataRender_shaders.h"

// vWorld gets meMatrix alone, without the view, because the fragment shader compares it with the
// clip bounds, the platform box and the light position. Mode 50 ignores the normal attribute and
// lights every vertex as if it faced +z.
const char* const kMeshVertexShader = R"GLSL(
attribute highp vec4 vertex;
attribute highp vec3 normal;
attribute highp vec2 index;
uniform highp mat4 projMatrix;
uniform highp mat4 mvMatrix;
uniform highp mat4 meMatrix;
uniform highp mat3 normalMatrix;
uniform int nPickMode;
varying highp vec3 vWorld;
varying highp vec3 vNormal;
varying highp vec2 vIndex;
void main()
{
    vWorld = (meMatrix * vertex).xyz;
    if (nPickMode == 50)
        vNormal = normalMatrix * vec3(0.0, 0.0, 1.0);
    else
        vNormal = normalMatrix * normal;
    vIndex = index;
    gl_Position = projMatrix * (mvMatrix * vertex);
}
)GLSL";

// Clipped fragments and groups whose colour has a negative red are dropped first, in the pick
// modes too, so what is hidden cannot be picked. Groups wrap at 64: index 130 takes entry 2. Modes
// above 2, except 50, write an index as base-256 digits, lowest in red: 70000 gives 112, 17 and 1,
// each over 255. The added 0.1 keeps interpolation error from truncating to the number below. In
// Lit, s is the share of light that ignores direction: 0.3 with NL 0.5 gives 0.65 of the colour.
// Stripes outside the platform box repeat every 40 pixels.
const char* const kMeshFragmentShader = R"GLSL(
uniform int nPickMode;
uniform highp vec3 lightPos;
uniform highp vec4 modelColor[64];
uniform highp vec4 highLightColor;
uniform highp vec4 backColor;
uniform int curSurf;
uniform int curFacet;
uniform int nClipEnable;
uniform highp vec3 posClip;
uniform highp vec3 negClip;
uniform int nInPlat;
uniform highp vec3 platMin;
uniform highp vec3 platMax;
varying highp vec3 vWorld;
varying highp vec3 vNormal;
varying highp vec2 vIndex;

highp vec3 Lit(highp vec3 color, highp float s, highp float NL)
{
    return clamp(color * s + color * (1.0 - s) * NL, 0.0, 1.0);
}

void main()
{
    if (nClipEnable > 0) {
        if (vWorld.x > posClip.x || vWorld.y > posClip.y || vWorld.z > posClip.z) discard;
        if (vWorld.x < negClip.x || vWorld.y < negClip.y || vWorld.z < negClip.z) discard;
    }
    highp float groupId = mod(vIndex.x + 0.1, 64.0);
    highp vec3 group = modelColor[int(groupId)].rgb;
    if (group.r < 0.0) discard;
    highp vec3 L = normalize(lightPos - vWorld);
    highp float NL = abs(dot(normalize(vNormal), L));
    if (nPickMode == 1) {
        gl_FragColor = vec4(Lit(group, 0.3, NL), modelColor[0].a);
        return;
    }
    if (nPickMode == 2) {
        gl_FragColor = modelColor[0];
        return;
    }
    if (nPickMode > 2 && nPickMode != 50) {
        highp float d = (nPickMode == 4 ? vIndex.y : vIndex.x) + 0.1;
        highp float r = mod(d, 256.0) * 0.00392156863;
        highp float g = mod(floor(d * 0.00390625), 256.0) * 0.00392156863;
        highp float b = mod(floor(d * 0.0000152587890625), 256.0) * 0.00392156863;
        highp float a = 0.0;
        if (nPickMode == 5 && gl_FrontFacing) a = 0.1;
        gl_FragColor = vec4(r, g, b, a);
        return;
    }
    highp float s = 0.3;
    highp vec3 color = backColor.rgb;
    if (gl_FrontFacing) {
        color = group;
        if (int(vIndex.x + 0.5) == curSurf || int(vIndex.y + 0.5) == curFacet) {
            color = highLightColor.rgb;
            s = 0.6;
        }
    }
    highp vec3 result = Lit(color, s, NL);
    if (nInPlat > 0 && (any(lessThan(vWorld, platMin)) || any(greaterThan(vWorld, platMax)))) {
        result = Lit(vec3(0.8, 0.1, 0.1), s, NL);
        if (mod(gl_FragCoord.x + gl_FragCoord.y + vWorld.z * 5.0, 40.0) > 20.0)
            result = result * 0.7;
        else
            result = result * 1.2;
    }
    gl_FragColor = vec4(result, modelColor[0].a);
}
)GLSL";

// No world position is passed on, so this program applies no clip bounds. The type is interpolated
// along a line, so both ends of a segment need the same type to keep one colour.
const char* const kPathVertexShader = R"GLSL(
attribute highp vec4 vertex;
attribute highp float type;
uniform highp mat4 projMatrix;
uniform highp mat4 mvMatrix;
varying highp float vType;
void main()
{
    vType = type;
    gl_Position = projMatrix * (mvMatrix * vertex);
}
)GLSL";

// Adding 0.5 rounds the interpolated type to the nearest entry. Nothing wraps here, unlike in the
// mesh shader, so types must stay within 0 to 63. A negative red in an entry hides the lines of
// that type.
const char* const kPathFragmentShader = R"GLSL(
uniform highp vec4 pathColor[64];
varying highp float vType;
void main()
{
    highp vec4 c = pathColor[int(vType + 0.5)];
    if (c.r < 0.0) discard;
    gl_FragColor = c;
}
)GLSL";
