// Free helpers of the application side: text conversion between QString and
// the locale's 8-bit encoding, path pieces and unique file names, folders and
// copies, splitting of command arguments, hex text, inserting data into text
// files, a few image operations, the local-socket frame and the JSON command
// builder.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "files/safefile.h"

class QFont;
class QImage;

// ---- Text conversion -------------------------------------------------------

// Encodes the text with the locale's codec. The result ends at the first zero
// byte of the encoded text.
std::string ConvertQString(const QString& str);
// Decodes the bytes, up to the first zero byte, with the locale's codec.
QString ConvertStdString(const std::string& str);
// The same as ConvertQString; for file names handed to the engine.
std::string ConvertFileName(const QString& str);
// Replaces the string by its locale decode encoded again.
void ConvertStdFileName(std::string& str);

// ---- Paths -----------------------------------------------------------------

QString GetFileDir(const QString& path);               // "." for a bare name
QString GetFileName(const QString& path);              // name with extension
QString GetFileCompleteBaseName(const QString& path);  // without the last extension
QString GetFileExt(const QString& path);               // last extension, no dot
// The local path of a file URL; any other text unchanged.
QString URL2FileName(const QString& text);
// dir + "/" + complete base name + suffix + "." + extension; a name without
// an extension ends in the suffix.
QString InsertSuffixFileName(const QString& path, const QString& suffix);
// dir + "/" + complete base name + "." + ext.
QString ReplaceFileExt(const QString& path, const QString& ext);
// The path unchanged when it does not exist; otherwise the first path made by
// inserting separator + n (n = start, start + 1, ...; nothing for n = 0)
// before the extension that does not exist.
QString InsertUnExistIDinFilePath(const QString& path, const QString& separator, int start);
// Last component of the user's home folder, "Unknown" when empty.
QString GetAccountName();

// ---- Files and folders -----------------------------------------------------

bool FileExists(const QString& path);
// Creates the folder and its missing parents; prints the outcome.
bool CreateDir(const QString& path);
bool DirExists(const QString& path, bool create);
// Empties the folder recursively (hidden entries stay; links are deleted,
// never followed); with removeSelf also removes the folder and returns
// whether that worked. A path that is itself a link is left alone (false).
bool RemoveDir(const QString& path, bool removeSelf);
// Removes the target when it exists, then copies.
bool CopyFileQT(const QString& from, const QString& to);
// Moves a file the program cannot read out of the way of saves that would
// write over it: to the first free name of "<path>.damaged",
// "<path>.damaged.1", "<path>.damaged.2" ..., so that the copies kept at
// earlier starts stay. The new name, or an empty string when the file could
// not be moved.
QString MoveDamagedAside(const QString& path);
// Appends the file's lines, each with its line feed, to `lines`.
bool ReadFileToString(const std::string& path, std::vector<std::string>& lines);
// True when the first 512 bytes (or all of them, if fewer) lie in 1..127; an
// empty file counts as text. False when the file cannot be opened.
bool IsTextFile(const QString& path);
// 1-based number of the first of the first `count` lines that contains the
// text (lines counted whole, as InsertFileData counts them); -1 when none or
// no file.
int FindTextLineIdx(const QString& path, const QString& text, int count);
// Rewrites the file with `data` inserted after its first nLines lines plus
// nOffset bytes, optionally framed by line feeds. Carriage returns of the
// source are dropped. The new text goes through the safe writer (a new
// hidden temporary beside the file, synced, renamed over it; the file's
// permissions kept); on any failure the original stays as it was and the
// temporary is removed. Returns whether the file was rewritten.
bool InsertFileData(const QString& path, int nLines, const QByteArray& data, int nOffset,
                    bool bNewLineBefore, bool bNewLineAfter);
// Outcome of InsertFileDataInto.
enum InsertResult : int {
    Insert_Done = 0,
    Insert_Superseded = 1,  // the name shows another file than the one meant; it was left alone
    Insert_Failed = -1,
};
// InsertFileData into one version of the file: when expected is valid and
// the name no longer shows that file, nothing is written. Whatever version
// was read, the rewritten text replaces it only while the name still shows
// it (a save that replaced it meanwhile stays). reason, when given, gets
// the system's reason of a failure.
int InsertFileDataInto(const QString& path, const CFileVersion& expected, int nLines, const QByteArray& data,
                       int nOffset, bool bNewLineBefore, bool bNewLineAfter, std::string* reason = nullptr);
// No file dialog is available to the core: stops the program.
QString SelectFile(const QString& title, const QString& filter, bool bOpen, bool bMulti,
                   const QString& dir);

// ---- Command arguments -----------------------------------------------------

// [first word, rest]; only U+0020 separates, leading spaces are skipped and
// the rest starts at the first non-space after the word.
QStringList SplitAtFirstSpace(const QString& text);
// Items separated by commas and spaces; a double-quoted item may hold both.
QStringList Str2StrList(const QString& text);
std::vector<int> Str2IntVec(const QString& text);
std::vector<double> Str2DoubleVec(const QString& text);

// ---- Hex text --------------------------------------------------------------

std::string BinToHex(const std::string& bytes);
// Pairs of hex digits (either case) to bytes; other characters are skipped.
std::string HexToBin(const std::string& hex);

// ---- Images ----------------------------------------------------------------

// The image of an existing file encoded as PNG; empty when it cannot be read.
QByteArray ReadImage2ByteArray(const QString& path);
// Encodes the image in the named format into `bytes`; returns its size.
QSize Image2ByteArray(const QImage& image, QByteArray& bytes, const QString& format);
// Draws the text in black into a new transparent-white image sized to it.
// Sets the font's pixel size. 0 on success, -1 for a size that gives no image.
int Txt2Image(const QString& text, QFont& font, int pixelSize, QImage& image);
// Opaque white pixels become transparent.
void ConvertImageToTransparent(QImage& image);
// Crops to the pixels whose alpha is not zero.
void RemoveImageTransparent(QImage& image);
// Crops to the pixels whose 32-bit value differs from the colour.
void RemoveImageBorderColor(QImage& image, unsigned int color);

// ---- Membership ------------------------------------------------------------

// True when the value equals one of the candidates (tested left to right).
template <typename V, typename C>
inline bool IsInFamily(const V& value, const C& candidate)
{
    return value == candidate;
}
template <typename V, typename C, typename... Rest>
inline bool IsInFamily(const V& value, const C& candidate, const Rest&... rest)
{
    return value == candidate || IsInFamily(value, rest...);
}

// ---- Local-socket frame and JSON command -----------------------------------

// tag + decimal length of the body in UTF-16 units + " " + body.
QString PresPack(const QString& tag, const QString& body);
// When the first word of the frame contains the tag: the frame becomes the
// first n characters of the rest (n = the word without the tag) and true is
// returned; otherwise false and the frame stays as it was.
bool UnPack(const QString& tag, QString& frame);
// Compact JSON object of the alternating member names and string values.
QString PackJSONCmd(const QStringList& list);
