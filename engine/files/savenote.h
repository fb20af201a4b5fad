// What a save tells about itself while it runs: before it writes, a save
// notes its target, and it drops the note when it ends, however it ends, so
// that a start after a kill can find what the save left. The save journal
// (files/savejournal.h) keeps the notes; the saves know it only through
// this narrow door, which keeps them below it.
#pragma once

#include <string>

enum SaveKind { SaveKind_File, SaveKind_Folder };

class CSaveNoter {
public:
    virtual ~CSaveNoter() = default;

    // Notes target for a save of that kind by this process: what Drop takes
    // to remove the note again, or an empty text when none is kept.
    virtual std::string Note(SaveKind kind, const std::string& target) = 0;
    // Removes a note that Note made.
    virtual void Drop(const std::string& note) = 0;

    // The noter the saves tell, which lives as long as the program; null
    // (the default): saves note nothing.
    static void Set(CSaveNoter* noter);
    // Notes a save through the noter that is set; empty when none is.
    static std::string NoteSave(SaveKind kind, const std::string& target);
    // Drops a note NoteSave made; note is emptied.
    static void DropNote(std::string& note);
};
