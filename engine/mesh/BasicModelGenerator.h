// Generators of basic shapes (cube, sphere, cylinder, ...) and purge towers.
// Every shape is a closed mesh whose facets list their corners
// counter-clockwise seen from outside; all sizes are millimetres.
#pragma once

#include <string>

class CMesh;

// Shape codes as the shape dialogs send them.
enum BaseModelType : unsigned {
    BMT_NONE = 0,
    BMT_CUBE = 1,
    BMT_SPHERE = 2,
    BMT_CYLINDER = 3,
    BMT_PRISM = 4,
    BMT_CONE = 5,
    BMT_PYRAMID = 6,
    BMT_TORUS = 7,
    BMT_TUBE = 8,
    BMT_ROOF = 9,
    BMT_WEDGE = 10,
    BMT_STAR = 11,
    BMT_STAR2 = 12,
    BMT_LTOWER = 13,
    BMT_HEXAGONTOWER = 14,
};

// One generator per shape. GenMesh with a null array uses the held default
// sizes unchecked; with an array it checks the sizes first and returns false,
// leaving the mesh untouched, when they make no shape. On success the mesh's
// content is replaced by the shape.
class IGenerator {
public:
    virtual ~IGenerator() = default;
    virtual bool GenMesh(float* p, CMesh& mesh) = 0;
    virtual std::wstring GetFileName() = 0;
};

class CubeGenerator : public IGenerator {
public:
    CubeGenerator(float x, float y, float z) : m_fX(x), m_fY(y), m_fZ(z) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"cube.orv3"; }

private:
    float m_fX, m_fY, m_fZ;
};

class SphereGenerator : public IGenerator {
public:
    explicit SphereGenerator(float d) : m_fDiameter(d) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"Sphere.orv3"; }

private:
    float m_fDiameter;
};

class CylinderGenerator : public IGenerator {
public:
    CylinderGenerator(float d, float h, float sides = 0)
        : m_fDiameter(d), m_fHeight(h), m_fSides(sides) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"cylinder.orv3"; }

protected:
    // Straight prism of n sides, first corner on the +x axis, base on z = 0.
    static void GenPrism(float d, float h, int n, CMesh& mesh);

    float m_fDiameter, m_fHeight, m_fSides;
};

class PrismGenerator : public CylinderGenerator {
public:
    PrismGenerator(float d, float h, float sides) : CylinderGenerator(d, h, sides) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"prism.orv3"; }
};

class ConeGenerator : public IGenerator {
public:
    ConeGenerator(float d, float h) : m_fDiameter(d), m_fHeight(h) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"cone.orv3"; }

private:
    float m_fDiameter, m_fHeight;
};

class PyramidGenerator : public IGenerator {
public:
    PyramidGenerator(float bottom, float top, float h, float sides)
        : m_fBottomRadius(bottom), m_fTopRadius(top), m_fHeight(h), m_fSides(sides) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"pyramid.orv3"; }

private:
    float m_fBottomRadius, m_fTopRadius, m_fHeight, m_fSides;
};

// Holds the centre-line radius and the tube radius; its parameter array
// gives the inner and outer diameter instead.
class TorusGenerator : public IGenerator {
public:
    TorusGenerator(float radius, float tubeRadius) : m_fRadius(radius), m_fTubeRadius(tubeRadius) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"Torus.orv3"; }

private:
    float m_fRadius, m_fTubeRadius;
};

class TubeGenerator : public IGenerator {
public:
    TubeGenerator(float inner, float outer, float h)
        : m_fInnerDiameter(inner), m_fOuterDiameter(outer), m_fHeight(h) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"tube.orv3"; }

private:
    float m_fInnerDiameter, m_fOuterDiameter, m_fHeight;
};

class RoofGenerator : public IGenerator {
public:
    RoofGenerator(float l, float w, float h) : m_fLength(l), m_fWidth(w), m_fHeight(h) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"roof.orv3"; }

private:
    float m_fLength, m_fWidth, m_fHeight;
};

class WedgeGenerator : public IGenerator {
public:
    WedgeGenerator(float l, float w, float h) : m_fLength(l), m_fWidth(w), m_fHeight(h) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"wedge.orv3"; }

private:
    float m_fLength, m_fWidth, m_fHeight;
};

class StarGenerator : public IGenerator {
public:
    StarGenerator(float inner, float outer, float h, float points)
        : m_fInnerRadius(inner), m_fOuterRadius(outer), m_fHeight(h), m_fPoints(points) {}
    bool GenMesh(float* p, CMesh& mesh) override;
    std::wstring GetFileName() override { return L"star.orv3"; }

private:
    float m_fInnerRadius, m_fOuterRadius, m_fHeight, m_fPoints;
};

// Builds the shape of the code into mesh. Codes 1..12 run the shape's
// generator and store its file name in name (also when it fails); 13 and 14
// build the purge towers and leave name alone; other codes return false and
// touch nothing.
bool CreateBasicShape(std::wstring& name, unsigned code, float* p, CMesh& mesh);

// Purge towers: a straight prism up to C = min(H - 1, foot) that tapers
// towards a smaller top, with three wedge feet when foot and C are above 0.
// The target is expected empty; topology is left to the caller.
class BasicModelGenerator {
public:
    // p: arm length x, arm length y, width of the x arm, width of the y arm,
    // height, top scale, foot size.
    static bool GenLTower(float* p, CMesh& mesh);
    // p: circumradius, height, top scale, foot size.
    static bool GenHexagonTower(float* p, CMesh& mesh);
    // blk: length, width, height, angle about z (radians), translation x, y,
    // z. Adds one foot to mesh.
    static bool GenFoot(double* blk, CMesh& mesh);
};
