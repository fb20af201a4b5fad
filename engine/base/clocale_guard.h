// Formats and parses numbers of the calling thread in the C locale while the
// guard lives, whatever the process locale (a GUI toolkit switches the C
// library to the user's locale at start-up, which would put decimal commas
// into files). Readers and writers of number text take one at their entry.
#pragma once

#include <locale.h>

class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_Old = nullptr;
};
