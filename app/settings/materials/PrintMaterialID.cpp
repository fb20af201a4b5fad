// Material IDs: vendor byte, brand, material class and a random low byte.
#include "settings/materials/PrintMaterial.h"

#include "settings/materials/MaterialLocks.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Builds a material ID from four bytes: vendor, brand, class and a random low byte. Name and
// manufacturer are matched in upper case against two tables, and their byte sums also feed the
// random seeds. A known brand rewrites the manufacturer and lock code as well, so later edits may
// need that code.
int FieldSum(const char (&field)[34])
{
    int sum = 0;
    for (char c : field)
        sum += static_cast<signed char>(c);
    return sum;
}

// Converts ASCII letters only, so table keys and prefixes must be upper case.
std::string UpperField(const char (&field)[34])
{
    std::string s;
    for (size_t i = 0; i < 32 && field[i] != '\0'; ++i) {
        char c = field[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        s.push_back(c);
    }
    return s;
}

struct Brand
{
    const char* key;
    int number;
    const char* spelling;
};

struct MatClass
{
    const char* prefix;
    int number;
};

} // namespace

int CPrintMaterial::CreateMatID()
{
    const Brand brands[] = {
        {"QUILLMAR", 1, "Quillmar"},
        {"PELLAN3D", 2, "Pellan3D"},
        {"CORVEX", 3, "Corvex"},
    };
    static const MatClass kClasses[] = {
        {"ABS", 0},  {"PLA", 1},  {"TPU", 2},  {"TPE", 3},    {"PETG", 4}, {"PC", 5},
        {"NYLON", 6}, {"PEEK", 7}, {"WOOD", 8}, {"CARBON", 9}, {"PVA", 10}, {"HIPS", 11},
    };

    std::srand(static_cast<unsigned>(std::time(nullptr) + std::rand()));
    int vendor = std::rand() % 100 + 1;
    // Both values are drawn before the reseeding below, which restarts the sequence.
    const int r1 = std::rand();
    const int r2 = std::rand();

    // The modulo leaves room for the field sum, so the addition cannot overflow.
    std::srand(static_cast<unsigned>(r1 % 1073741823 + FieldSum(name)));
    // Gives 64 to 255, clear of the table's classes 0 to 11.
    const int fallbackClass = std::rand() % 192 + 64;

    std::srand(static_cast<unsigned>(r2 % 1073741823 + FieldSum(manufacturer)));
    const int low = std::rand() % 256;

    const std::string upName = UpperField(name);
    const std::string upManu = UpperField(manufacturer);

    int brand = 255;
    for (const Brand& b : brands) {
        if (upManu == b.key) {
            CopyMatText34(manufacturer, b.spelling);
            // A brand without a configured code gives no lock.
            const std::string code = matlock::BrandLockCode(b.number);
            std::memset(lockCode, 0, sizeof lockCode);
            // At most 32 bytes are copied, so the last byte stays zero for strcmp in Unlocked.
            std::memcpy(lockCode, code.data(), code.size() < 32 ? code.size() : 32);
            vendor = 0;
            brand = b.number;
            break;
        }
    }

    int matClass = fallbackClass;
    for (const MatClass& c : kClasses) {
        // The first matching prefix wins, so a longer prefix must precede a shorter one it begins
        // with.
        if (upName.compare(0, std::strlen(c.prefix), c.prefix) == 0) {
            matClass = c.number;
            break;
        }
    }

    // Vendor 0, brand 2, class 1 and low 5 give 131333. Vendor is at most 100, so the ID stays
    // positive.
    ID = (vendor << 24) + (brand << 16) + (matClass << 8) + low;
    return ID;
}
