// The IDs a material may carry through a door (a printer's report, a
// material database), with what the door says of each: the IDs a slice
// refuses and, last, the ends of the range and an ID as the program gives
// its own materials, which are taken.
#pragma once

#include <string>
#include <vector>

namespace orvtest {

struct IdCase {
    std::string token;   // the ID as the JSON text carries it
    std::string why;     // how the door names it; empty: taken
};

inline std::vector<IdCase> MaterialIdCases()
{
    const std::string range = " is outside the range 1 to 2147483647";
    return {
        {"0", "its ID 0" + range},
        {"-1", "its ID -1" + range},
        {"-2147483648", "its ID -2147483648" + range},
        {"2147483648", "its ID 2147483648" + range},
        {"4294967301", "its ID 4294967301" + range},
        {"9223372036854775807", "its ID 9223372036854775808" + range},
        {"\"abc\"", "its ID \"abc\" is not a number"},
        {"1.5", "its ID 1.5 is not a whole number"},
        {"null", "its ID null is not a number"},
        {"1", ""},
        {"2147483647", ""},
        {"50286593", ""},
    };
}

}  // namespace orvtest
