/*
 * Writes a layer stack as a CLI file, as text or as little-endian binary, behind the same kind of
 * text header. Both savers open a buffered writer, send the header, walk the layers and their
 * contours, and commit. A failed write only sets a flag in the writer, so the savers test twice:
 * after opening and at the commit. Coordinates come in as um and go out as mm.
 */
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "slice/cliinterface.h"
#include "slice/path.h"
#include "files/safefile.h"

namespace {

// Buffered file output written to a temporary name first and moved over the
// target only when every write and the close succeeded.
class CFileOut {
public:
    explicit CFileOut(const std::string& path)
    {
        // m_out owns the FILE and m_file only borrows it; after a failed Open it stays null, which
        // is what IsOpen tests.
        if (m_out.Open(path)) m_file = m_out.File();
    }
    CFileOut(const CFileOut&) = delete;
    CFileOut& operator=(const CFileOut&) = delete;

    bool IsOpen() const { return m_file != nullptr; }

    void Write(const char* data, size_t n)
    {
        // Flushing first keeps the bytes in order when a block larger than the whole buffer goes
        // straight to the file, and leaves room for the memcpy of a smaller one.
        if (m_used + n > sizeof(m_buf)) Flush();
        if (n > sizeof(m_buf)) {
            if (m_ok && std::fwrite(data, 1, n, m_file) != n) m_ok = false;
            return;
        }
        std::memcpy(m_buf + m_used, data, n);
        m_used += n;
    }
    void Write(const char* text) { Write(text, std::strlen(text)); }

    // Fixed-point number with the given decimals, independent of the locale.
    void Fixed(double v, int decimals)
    {
        // Room for every finite double in fixed notation.
        char tmp[400];
        auto res = std::to_chars(tmp, tmp + sizeof(tmp), v, std::chars_format::fixed, decimals);
        if (res.ec != std::errc()) {
            m_ok = false;
            return;
        }
        Write(tmp, static_cast<size_t>(res.ptr - tmp));
    }
    void Int(long long v)
    {
        // The longest 64-bit value takes 20 characters with its sign, so the result needs no
        // check.
        char tmp[32];
        auto res = std::to_chars(tmp, tmp + sizeof(tmp), v);
        Write(tmp, static_cast<size_t>(res.ptr - tmp));
    }
    void U16(uint16_t v)
    {
        // Low byte first through shifts, so the file does not depend on the byte order of the
        // machine.
        unsigned char b[2] = {static_cast<unsigned char>(v & 0xff), static_cast<unsigned char>(v >> 8)};
        Write(reinterpret_cast<const char*>(b), 2);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }

    // Flushes, closes and moves the file into place; false on any failure.
    bool Commit()
    {
        Flush();
        m_file = nullptr;
        return m_out.Commit(!m_ok);
    }

private:
    void U32(uint32_t v)
    {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        Write(reinterpret_cast<const char*>(b), 4);
    }
    void Flush()
    {
        // After a failure nothing more is written, yet the buffer is still emptied so that later
        // writes fit.
        if (m_used && m_ok && std::fwrite(m_buf, 1, m_used, m_file) != m_used) m_ok = false;
        m_used = 0;
    }

    CSafeFile m_out;
    std::FILE* m_file = nullptr;
    bool m_ok = true;
    size_t m_used = 0;
    char m_buf[1 << 16];
};

void WriteHeader(CFileOut& out, const CLayers& layers, bool binary)
{
    out.Write("$$HEADERSTART\n");
    out.Write(binary ? "$$BINARY\n" : "$$ASCII\n");
    out.Write("$$UNITS/1\n$$VERSION/200\n$$LAYERS/ ");
    out.Int(static_cast<long long>(layers.size()));
    // No line break here: the ascii saver starts its next text with one, while in the binary file
    // the first layer's bytes follow directly.
    out.Write("\n$$HEADEREND");
}

}  // namespace

int CLIInterface::SaveCLI_Ascii(const std::string& path, const CLayers& layers)
{
    // On the heap because the object carries its 64 KiB buffer.
    auto out = std::make_unique<CFileOut>(path);
    if (!out->IsOpen()) return -1;
    WriteHeader(*out, layers, false);
    out->Write("\n$$GEOMETRYSTART\n");
    for (const CLayer& layer : layers) {
        out->Write("$$LAYER/");
        out->Fixed(layer.m_dHeight, 2);
        out->Write(" \n");
        for (const Contour& c : layer.m_Contours) {
            if (c.empty()) continue;
            out->Write("$$POLYLINE/");
            out->Int(c.m_nContourID);
            out->Write(" ");
            out->Int(c.m_nDirection);
            out->Write(" ");
            out->Int(static_cast<long long>(c.size()));
            out->Write(" ");
            for (const auto& p : c) {
                out->Write(" ");
                // Three decimals keep every um: 12345 becomes 12.345.
                out->Fixed(p.x * 0.001, 3);
                out->Write(" ");
                out->Fixed(p.y * 0.001, 3);
            }
            out->Write("\n");
        }
    }
    return out->Commit() ? 0 : -1;
}

int CLIInterface::SaveCLI_Binary(const std::string& path, const CLayers& layers)
{
    auto out = std::make_unique<CFileOut>(path);
    if (!out->IsOpen()) return -1;
    WriteHeader(*out, layers, true);
    for (const CLayer& layer : layers) {
        out->U16(127);
        out->F32(static_cast<float>(layer.m_dHeight));
        for (const Contour& c : layer.m_Contours) {
            if (c.empty()) continue;
            out->U16(130);
            out->I32(c.m_nContourID);
            out->I32(c.m_nDirection);
            // The point count tells a reader where the record ends: two 4-byte floats follow for
            // each point.
            out->I32(static_cast<int32_t>(c.size()));
            for (const auto& p : c) {
                out->F32(static_cast<float>(p.x * 0.001));
                out->F32(static_cast<float>(p.y * 0.001));
            }
        }
    }
    return out->Commit() ? 0 : -1;
}
