/*
 * Turns the numeric result codes of the program into sentences for the user. A constant table maps
 * each known code to its text, and one lookup function serves callers, with a general message for
 * codes the table lacks. Nothing changes the table after start-up, so lookups need no lock.
 */
#include "base/resulttext.h"

#include <map>

namespace {

// Keys must be unique: a std::map built from a list keeps one entry per key and drops a duplicate
// without an error. The table is filled during static initialization, so ResultText must not be
// called from another file's static initializers, which may run earlier.
const std::map<int, const char*> s_ResultTexts = {
    {0, "Done."},
    {-1, "The model, its layer heights or its settings are not set."},
    {-2, "The build asks for another algorithm version than the model's first build."},
    {-3, "A layer thickness is 0.001 mm or less."},
    {-4, "A worker thread could not be started."},
    {-5, "A setting lies outside its range."},
    {-6, "The build ran out of memory or met numbers too large for the polygon library."},
    {-9, "The build was cancelled."},
    {-99, "Fewer than two G-code files were given to merge."},
    {-901, "The job needs more of material 1 than the printer has."},
    {-907, "The job needs more of material 2 than the printer has."},
    {-1000, "The nozzle diameter of the print differs from the printer's."},
    {-1001, "The material of the print is not the printer's material 1."},
    {-1002, "The print is made for another type of printer."},
    {-1003, "The print is made for another printer model."},
    {-1004, "The model does not fit into the printer's build volume."},
    {-1006, "A task file to merge cannot be read."},
    {-1008, "The task file cannot be written."},
    {-1009, "There is nothing to print: every layer is empty."},
    {-1011, "The second material of the print is not the printer's material 2."},
    {-1012, "The print needs two materials, which the printer or the other prints do not match."},
    {-1013, "Prints with a purge tower have different layer thicknesses."},
    {-1021, "The prints to merge have different nozzle diameters."},
    {-1024, "Some prints to merge have a raft and others have none."},
    {-1101, "The printer model (\"Model ID\") is missing or not valid."},
    {-1102, "An extruder's material is not in the material list."},
    {-1103, "The raft has more layers than the job raft can print (four at most), "
            "or a raft layer is shared by extruders."},
    {-1104, "A purge-tower layer has no part or support paths."},
    {-1105, "The print header names more nozzles than materials."},
    {-1106, "Nothing was planned to print."},
    {-1107, "The model already holds a print task."},
    {-1108, "A planned layer has no settings."},
    {-3501, "The G-code file cannot be created or written."},
    {-3511, "The file cannot be opened."},
    {-3521, "The file holds no mesh."},
    {-3604, "The compressed file cannot be unpacked, or it unpacks to more than allowed."},
};

}  // namespace

// The result is never null and points to a string literal, so it stays valid for the whole run and
// must not be freed. For example, -5 gives the text about a setting outside its range, while -7,
// which has no entry, gives "Unknown failure." Positive codes have no entries either, so a caller
// whose function returns a count on success must test the sign first.
const char* ResultText(int code)
{
    auto it = s_ResultTexts.find(code);
    return it == s_ResultTexts.end() ? "Unknown failure." : it->second;
}
