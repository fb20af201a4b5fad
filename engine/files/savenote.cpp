// The door through which saves note their targets.
#include "files/savenote.h"

#include <atomic>

namespace {

std::atomic<CSaveNoter*> s_Noter{nullptr};

}  // namespace

void CSaveNoter::Set(CSaveNoter* noter)
{
    s_Noter.store(noter);
}

std::string CSaveNoter::NoteSave(SaveKind kind, const std::string& target)
{
    // Read once, so that the test and the call see the same noter even if Set runs in between.
    CSaveNoter* noter = s_Noter.load();
    return noter ? noter->Note(kind, target) : std::string();
}

void CSaveNoter::DropNote(std::string& note)
{
    if (note.empty()) return;
    if (CSaveNoter* noter = s_Noter.load()) noter->Drop(note);
    // Emptied even when no noter is set, so a second drop does nothing.
    note.clear();
}
