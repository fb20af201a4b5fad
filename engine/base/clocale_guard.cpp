#include "base/clocale_guard.h"

namespace {

// The C locale object, made once and kept for the life of the program.
locale_t CLocale()
{
    static const locale_t s_C = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_C;
}

}  // namespace

CNumericLocale::CNumericLocale()
{
    const locale_t c = CLocale();
    if (c) m_Old = uselocale(c);
}

CNumericLocale::~CNumericLocale()
{
    if (m_Old) uselocale(m_Old);
}
