// The materials that printers added to the general configurations' material
// lists, kept by configuration and printer.
//
// A printer that reports materials the list lacks gets them added, so that
// the material loaded on it can be chosen by its ID. A printer connection is
// an outside peer, so what it adds is bounded: each printer adds at most
// kPerPrinter materials, all printers together hold at most kInAll places of
// a configuration's list, the materials a printer stops reporting are taken
// out again, and when a printer's new materials need room the materials of
// the printers heard from longest ago give way (the materials of at most
// kPrinters printers are kept). A material chosen for an extruder stays
// until it is no longer chosen; one the user renamed or removed is no longer
// the printer's.
// Names are kept to kNameChars characters without control characters, so
// that the configuration file stays bounded whatever a printer sends.
//
// The book lives in a small file beside the configurations.
#pragma once

#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <string>
#include <vector>

class PrinterMaterialBook {
public:
    static constexpr int kPerPrinter = 32;
    static constexpr int kInAll = 64;
    static constexpr int kPrinters = 16;
    static constexpr int kNameChars = 64;
    static constexpr int kSerialChars = 64;

    // One material of a configuration's list, in list order.
    struct Listed {
        int id = 0;
        QString name;
        bool chosen = false;   // some extruder's current material
    };
    // What a report changes in the list.
    struct Change {
        std::vector<int> remove;   // positions, ascending
        QVariantList add;          // the printer's records, "Mat Name" cleaned
        int leftOut = 0;           // reported new materials without room
        int refused = 0;           // reported materials with an ID no slice accepts
        bool changed = false;      // the book changed beyond the order of printers
    };

    // Control characters become blanks; blanks at the ends go; at most
    // `chars` characters stay.
    static QString Clean(const QString& text, int chars);

    // The printer sn reported mats (records with a "Mat ID" in the range a
    // slice accepts, 1 to 2147483647, and a "Mat Name"; others are named in
    // the log and left out) while `list` is the material list of the configuration
    // `config`; the book takes the state after the change.
    Change Report(const std::string& config, const QString& sn, const QVariantList& mats,
                  const std::vector<Listed>& list);

    // Reads a book written by Save; a missing or damaged file gives an
    // empty book, and no more than the bounds is taken from it.
    void Load(const QString& path);
    // Writes the book, without the configurations `keep` refuses; false
    // when the file cannot be written.
    bool Save(const QString& path, const std::function<bool(const std::string&)>& keep) const;

    // Materials the printers of the configuration hold (each counted once).
    int Count(const std::string& config) const;
    // The serial numbers of the configuration's printers.
    std::vector<QString> Printers(const std::string& config) const;

private:
    struct Entry {
        int id = 0;
        QString name;   // as it entered the list
    };
    struct Printer {
        QString sn;
        qint64 heard = 0;   // when it last reported (a running count)
        std::vector<Entry> mats;
    };
    std::map<std::string, std::vector<Printer>> m_Configs;
    qint64 m_Heard = 0;
};
