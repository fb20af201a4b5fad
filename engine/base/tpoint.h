// Shared geometric types of the engine: 2D/3D points and axis-aligned boxes.
//
// Meshes use _Point3<double> in millimetres; contours use _Point2<long long>
// in integer micrometres, laid out exactly like ClipperLib::IntPoint so that
// paths pass to the polygon library unchanged.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

// Plain value types: points combine component by component, and boxes grow from points through
// Add. A box starts inverted, with min at the largest int and max at the smallest, so the first
// point added becomes both corners and no separate "has content" flag is kept. Reset returns a box
// to that state and IsEmpty recognises it. The start values are ints for every T, so Add gives
// tight bounds only for coordinates within the int range.
template <class T>
struct _Point3 {
    T x{}, y{}, z{};

    _Point3() = default;
    _Point3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    _Point3 operator+(const _Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    _Point3 operator-(const _Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    _Point3 operator-() const { return {-x, -y, -z}; }
    _Point3 operator*(T s) const { return {x * s, y * s, z * s}; }
    _Point3 operator/(T s) const { return {x / s, y / s, z / s}; }
    _Point3& operator+=(const _Point3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    _Point3& operator-=(const _Point3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    _Point3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
    _Point3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const _Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const _Point3& o) const { return !(*this == o); }
    // There is no range check: 0 gives x, 1 gives y, and every other index, also a negative one,
    // gives z.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    T Dot(const _Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed, and computed in T: (1,0,0) cross (0,1,0) gives (0,0,1).
    _Point3 Cross(const _Point3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    // Each product is taken in double, so an integer T does not overflow here, whereas Dot above
    // stays in T.
    double Length2() const { return double(x) * x + double(y) * y + double(z) * z; }
    double Length() const { return std::sqrt(Length2()); }
    // Scales to unit length; a zero vector stays zero.
    _Point3& Normalize() {
        double l = Length();
        // The casts truncate for an integer T: (3,4,0) has length 5 and becomes (0,0,0), while
        // with double it becomes (0.6,0.8,0).
        if (l > 0) { x = T(x / l); y = T(y / l); z = T(z / l); }
        return *this;
    }
};

template <class T>
struct _Point2 {
    T x{}, y{};

    _Point2() = default;
    _Point2(T x_, T y_) : x(x_), y(y_) {}

    _Point2 operator+(const _Point2& o) const { return {x + o.x, y + o.y}; }
    _Point2 operator-(const _Point2& o) const { return {x - o.x, y - o.y}; }
    _Point2 operator-() const { return {-x, -y}; }
    _Point2 operator*(T s) const { return {x * s, y * s}; }
    _Point2& operator+=(const _Point2& o) { x += o.x; y += o.y; return *this; }
    _Point2& operator-=(const _Point2& o) { x -= o.x; y -= o.y; return *this; }
    bool operator==(const _Point2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const _Point2& o) const { return !(*this == o); }

    // Products are taken in double because long long could overflow: 4,000,000,000 squared is
    // 1.6e19, above the 9.2e18 limit. Results beyond 2^53 may be rounded.
    double Dot(const _Point2& o) const { return double(x) * o.x + double(y) * o.y; }
    // Positive when o lies counterclockwise from this vector: (1,0) and (0,1) give 1, swapped they
    // give -1.
    double Cross(const _Point2& o) const { return double(x) * o.y - double(y) * o.x; }
    double Length2() const { return double(x) * x + double(y) * y; }
    double Length() const { return std::sqrt(Length2()); }
};

// Integer contour point in micrometres.
using IPoint2 = _Point2<long long>;

// Value of an empty box: min above every max on every axis.
constexpr int kEmptyBoxMin = 2147483647;
// Written as a subtraction because 2147483648 alone does not fit an int literal.
constexpr int kEmptyBoxMax = -2147483647 - 1;

template <class T>
struct _TBoundBox3 {
    _Point3<T> min{T(kEmptyBoxMin), T(kEmptyBoxMin), T(kEmptyBoxMin)};
    _Point3<T> max{T(kEmptyBoxMax), T(kEmptyBoxMax), T(kEmptyBoxMax)};

    _TBoundBox3() = default;
    _TBoundBox3(const _Point3<T>& a, const _Point3<T>& b) : min(a), max(b) {}

    void Reset() { *this = _TBoundBox3(); }
    // The comparison is strict, so a box around a single point, with min equal to max, is not
    // empty although its size is zero.
    bool IsEmpty() const { return max.x < min.x || max.y < min.y || max.z < min.z; }
    void Add(const _Point3<T>& p) {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        // Not an else branch of the min tests: the first point must set both corners.
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
    }
    void Add(const _TBoundBox3& b) {
        // The corners of an empty box are extreme values; adding them as points would stretch this
        // box over the whole int range.
        if (b.IsEmpty()) return;
        Add(b.min);
        Add(b.max);
    }
    // Check IsEmpty first: an empty double box gives -0.5 on each axis, and Size gives
    // -4294967295.
    _Point3<T> Center() const { return (min + max) / T(2); }
    _Point3<T> Size() const { return max - min; }
    bool operator==(const _TBoundBox3& o) const { return min == o.min && max == o.max; }
    bool operator!=(const _TBoundBox3& o) const { return !(*this == o); }
};

template <class T>
struct _TBoundBox2 {
    _Point2<T> min{T(kEmptyBoxMin), T(kEmptyBoxMin)};
    _Point2<T> max{T(kEmptyBoxMax), T(kEmptyBoxMax)};

    _TBoundBox2() = default;
    _TBoundBox2(const _Point2<T>& a, const _Point2<T>& b) : min(a), max(b) {}

    void Reset() { *this = _TBoundBox2(); }
    bool IsEmpty() const { return max.x < min.x || max.y < min.y; }
    void Add(const _Point2<T>& p) {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
    }
    void Add(const _TBoundBox2& b) {
        // As in the 3D box, an empty operand must leave this one unchanged.
        if (b.IsEmpty()) return;
        Add(b.min);
        Add(b.max);
    }
    bool operator==(const _TBoundBox2& o) const { return min == o.min && max == o.max; }
    bool operator!=(const _TBoundBox2& o) const { return !(*this == o); }
};

// The shared box types: millimetre boxes of meshes and stacks, micrometre
// boxes of contours.
using _BoundBox3 = _TBoundBox3<double>;
using _BoundBox2 = _TBoundBox2<long long>;
