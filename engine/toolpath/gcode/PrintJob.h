// The G-code job writer: turns print tasks into one machine program, written
// as G-code text (".gcode" or ".tsg") and compiled at the same time into
// machine commands so that the print time is known when the file is done.
// Without an output file it is a dry run that only measures times.
//
// This header holds the record shared by every part of the writer: its
// fields with their defaults, the code buffer, the chunk flush (compact
// moves, compilation) and the script expansion. The writing operations
// (file sections, layers, paths, nozzle switching, merging) live in their
// own sources.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "toolpath/motion/MachineCmd.h"
#include "toolpath/motion/MotionProgram.h"
#include "toolpath/PrintDevice.h"
#include "toolpath/PrintTask.h"

// G-code text waiting to be flushed: NUL-separated pieces, each normally one
// line ending in "\n". It starts with 10 MiB and grows when a single chunk
// needs more, so no text is ever cut.
class CodeBuffer {
public:
    static constexpr size_t kInitialCapacity = 0xA00000;

    CodeBuffer();
    ~CodeBuffer();
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;

    bool empty() const { return m_nLen == 0; }
    size_t size() const { return m_nLen; }
    size_t capacity() const { return m_nCap; }
    size_t ReadPos() const { return m_nRead; }
    const char* data() const { return m_pData; }
    char* data() { return m_pData; }

    // Appends one piece: the text and its NUL.
    void Append(const char* text);
    void Append(const char* text, size_t len);
    // Appends text + "\n" as one piece.
    void AppendLine(const char* text, size_t len);
    // Appends one printf-formatted piece.
    void AppendF(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The next piece from the read position (without its NUL); false at the
    // end. The read position moves past the piece and its NUL.
    bool NextPiece(char** piece, size_t* len);
    // Empty: length and read position 0, first byte NUL.
    void Clear();

private:
    void Reserve(size_t need);

    char* m_pData = nullptr;
    size_t m_nCap = 0;
    size_t m_nLen = 0;
    size_t m_nRead = 0;
};

// Machine time of the job and of its layer groups.
struct JobTimeRecord {
    double dTotalTime = 0.0;     // planned print time of the job
    double dFinishedTime = 0.0;  // planned time of the layer groups already written
    double dGroupTime = 0.0;     // time written so far in the current group
};

struct DeferredTiming;
struct DeferredSlab;
struct GroupCapture;

class CPrintJob {
public:
    CPrintJob();
    ~CPrintJob();
    CPrintJob(const CPrintJob&) = delete;
    CPrintJob& operator=(const CPrintJob&) = delete;

    // Copies the printer's axis factors and clock into the compiler, resets
    // its run state, zeroes E and B and makes them relative.
    void InitProgramer();

    // Writes the buffered lines to the file (as text, or as compact move
    // records when m_bCompactG1 is on), compiles them and pushes the
    // commands into m_CmdBuffer. Returns the chunk's print time in seconds
    // (0 for an empty buffer); the buffer is empty afterwards. The path only
    // selects the compiler's corner settings.
    float ConvertPushCodeToCmd(CodeBuffer& buf, const CScanPath* path);

    // Expands a script's placeholders into the code buffer (after the
    // comment line, when one is given), flushes it and adds its time to the
    // job's print time. Returns bit 0 when a line holds "PATH_JUMP", bit 1
    // when one holds "PATH_HEAD".
    int AddScript(const std::vector<std::string>& lines, const char* comment = nullptr);
    // The text with every match of re replaced by f applied to the match's
    // first group; replacement text is not searched again.
    std::string StrReplace(const std::string& text, const std::regex& re,
                           std::string (CPrintJob::*f)(const std::string&));
    // Value of one placeholder expression as text, or an error comment.
    std::string ParamsTrans(const std::string& expr);
    // Every {expression} of a line expanded with ParamsTrans (same result as
    // StrReplace with the placeholder pattern), appended to out.
    void ExpandLine(const char* text, size_t len, std::string* out);

    // --- job writing: tasks, file sections, layers (GCode.cpp), paths
    // (GCode_Path.cpp), nozzle switching and purge tower (PurgeSwitch.cpp) ---
    void AddTaskandUpdateJobinfo(CPrintTask* task);
    // Merges the layers of every task and writes the whole program. False
    // when a write to the file failed.
    bool CreatePrintJob(tag_QMPrint* printer);
    // Writes the file for a merged, height-ordered model. Its layers are
    // consumed: each group of layers is deleted once written.
    int GenNCCodeofScanModel(CScanModel* merged);
    // One group of layers at one height; returns the time it added.
    double GenNCCodeofLayers(std::vector<CScanLayer*>& layers);
    int GenNCCodeofLayers_NoOpt(std::vector<CScanLayer*>& layers, bool skipHead);
    int GenNCCodeofLayers_MultiNozzle(std::vector<CScanLayer*>& layers);
    void BeginSimuTask(CPrintTask* task, tag_QMPrint* printer);
    // Layer head of the given layer (may be null); its ";Z:" comment carries
    // the Z that the layer's moves are written at.
    float GenNCCodeOfLayerHead(int layerIndex, float height, CScanLayer* layer = nullptr);
    float GenNCCodeOfLayerHead_Brannow(int layerIndex, float height);
    float GenPauseCode();
    float RunSwitchCode(const std::vector<std::string>& lines);
    int SwitchNozzle(int from, int to, CScanLayer* layer, double height);
    int PrintAuxiModel(CScanModel* tower, int nozzle, int tempNozzle, double height);
    void CalcAuxiFeedAndSpeed(double height, float* feed, float* speed);
    int GenNCCodeofPath(CScanPath* path);
    int GenNCCodeofPath_Brannow(CScanPath* path);
    void _GenNCCodeOfFileHead();
    void _GenNCCodeOfFileTail();

    // ==== merging of tasks (MergeTask.cpp) ====
    // Header and parameter block of the tasks in m_TaskList merged into
    // info and param; 0, or the code of the first check a task fails.
    int32_t MergeTaskInfo(TaskJobInfo& info, PrintTaskParam& param);
    // Every task of m_TaskList merged into out (an empty task): layers by
    // height, the first task's purge tower, joined first layers.
    int32_t MergeTask(CPrintTask& out);
    // ==== end of merging of tasks ====

    // --- the record ---
    TaskJobInfo m_JobInfo;
    std::vector<ProgCmd> m_CustomStartPrg;
    std::vector<ProgCmd> m_CustomEndPrg;
    std::vector<ProgCmd> m_CustomClosePrg;
    int32_t m_nGCodeStyle = 0;  // 0 classic, 1 Klipper blocks, 2 blocks without markers
    std::map<int, double> m_PathTypeTime;
    std::map<int, double> m_LayerTimeMap;
    tag_QMPrint* m_pPrinterInfo = nullptr;  // not owned
    FILE* m_pFile = nullptr;                // not owned; null for a dry run
    bool m_bCompactG1 = false;
    std::vector<std::array<double, 4>> m_CompactMoves;
    int32_t m_nCompactDigits = 2;
    std::list<CPrintTask*> m_TaskList;  // not owned
    int32_t m_nNozzle = 1;
    int32_t m_nCurNozzle = -1;
    int32_t m_nSwitchCount = 0;
    std::map<int, int> m_LastLayerOfNozzle;
    int32_t m_nTowerEndLayer = 10000000;
    float m_fLastAuxiHeight = -2147483648.0f;
    float m_fAuxiLayerThick = 0.0f;
    float m_fMaxSpeed[4] = {150.0f, 150.0f, 20.0f, 1000.0f};
    float m_fMaxAcc[4] = {1000.0f, 1000.0f, 1000.0f, 10000.0f};
    float m_MotionState[AXIS_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0};
    float m_fEScale = 1.0f;
    bool m_bFirstPathOfLayer = false;
    float m_HeadPos[3] = {0.0f, 0.0f, 0.0f};
    JobTimeRecord m_TimeRecord;
    CMotionProgam* m_pProgramer = nullptr;  // owned
    bool m_bBrannow = false;
    int32_t m_nLayerID = 0;
    float m_fLayerHeight = 0.0f;
    float m_fRemainTime = 0.0f;
    float m_fDonePercent = 0.0f;
    const CScanPath* m_pCurPath = nullptr;  // not owned; null between paths
    // Running E and B positions. Double: a float no longer resolves the
    // amount of one short move once a print has used some tens of metres.
    double m_fCurE = 0.0;
    double m_fCurB = 0.0;
    float m_fFeedUnit = 60.0f;
    CCmdBuffer m_CmdBuffer;
    CodeBuffer m_strCodeBuffer;
    // Set when a write to m_pFile fails; the job's file is then incomplete.
    bool m_bWriteFailed = false;
    // Threads that may compile the machine commands of a written job
    // (CreatePrintJob with a file). With more than one, the text is made
    // first and each chunk is compiled on its own from the compiler state
    // it starts with; the times, the progress lines that show them and the
    // file are then the same as compiled in order.
    int m_nCompileThreads = 1;
    // Size of the output buffer: the file gets writes of about this size.
    static constexpr size_t kOutputBlock = size_t(1) << 20;
    // Text made ahead is handed to the compile threads in parts of about
    // this size (closed at layer-group boundaries).
    size_t m_nDeferBytes = size_t(1) << 20;
    // Chunks of the last CreatePrintJob compiled apart from the writing.
    size_t m_nDeferredChunks = 0;
    // The time each GenNCCodeofLayers call added, in call order, when set
    // (a dry run whose times are compiled apart: they are known once
    // ResolveDeferred has run).
    bool m_bKeepGroupTimes = false;
    std::vector<double> m_GroupTimes;

    // Appends bytes to the job's file (through the job's output buffer
    // while CreatePrintJob writes). Nothing without a file.
    void WriteBytes(const void* p, size_t n);
    // Writes out the output buffer; false when a write failed.
    bool FlushOutput();

    // While the text is made ahead of the times (see m_nCompileThreads):
    // marks the chunk flushed last as a path's, whose time counts for the
    // path type and the layer group, and leaves room for the progress
    // lines that follow it; the layer-group bounds of GenNCCodeofLayers.
    bool TimesDeferred() const { return m_pDeferred != nullptr; }
    // Starts or ends making the text ahead (ending drops what is unresolved).
    void DeferTimes(bool on);
    // Ends the threads and frees the memory that writing a job keeps for
    // the next one (the compile, state and file threads of text made
    // ahead, the writers of groups made apart and their captures); the
    // destructor does it otherwise. May run on another thread while
    // nothing else uses the job.
    void ReleaseWorkers();
    void DeferPathTime(int pathType);
    void DeferProgressLines();
    void DeferGroupBegin(int layerIndex);
    void DeferGroupEnd(int layerIndex, double planned);
    // Sets the compiler's feed, acceleration and deceleration for the
    // path whose lines are flushed next.
    void SetPathFeed(float speed, float acc);
    // The progress lines written after a path ("SET 77/76" or "M73") from
    // the time record, into out (NUL-terminated); sets m_fRemainTime and
    // m_fDonePercent. Returns the length.
    size_t ProgressLines(char* out, size_t size);
    // Compiles every chunk made so far, books their times in order, fills
    // the progress lines and writes the text out.
    void ResolveDeferred();
    // True when a script of the job's tasks or of these layers reads the
    // remaining time or the percentage done, which only the times give.
    bool UsesTimeInScripts(const std::list<CScanLayer*>& layers) const;

    // The layer groups of a merged, height-ordered model, written in order
    // (each deleted once written). While the text is made ahead of its
    // times, with one nozzle and every layer in memory, the text of the
    // groups is made on m_nCompileThreads threads, each group by a writer
    // of its own that starts from where the groups before leave the head,
    // while the job takes the groups made before in order (the material,
    // the running E and the machine state follow them there). The file is
    // the same as written group by group.
    void WriteLayerGroups(CScanModel* merged, double sx, double sy, double sz);
    // Groups of layers written in order, one GenNCCodeofLayers call each,
    // on several threads as above when the times are made apart;
    // the layers are kept (a dry run of scan layers that stay in a task).
    void GenNCCodeofGroups(std::vector<std::vector<CScanLayer*>>& groups);
    // Off: every group is written on the calling thread.
    bool m_bGroupsApart = true;
    // Groups made apart hold their path copies and text until the job takes
    // them: the writers run ahead of the taking by at most this many points
    // (and a number of groups per thread); the group that crosses it still
    // goes.
    size_t m_nApartPoints = size_t(1) << 20;
    // Groups whose text was made apart in the last CreatePrintJob.
    size_t m_nGroupsApart = 0;

    // Set on a writer making one group's text apart from the job: where its
    // chunks, material and E amounts go.
    GroupCapture* m_pCapture = nullptr;

private:
    void WriteBuffered(const char* p, size_t n);
    // Closes the open slab of text made ahead once it holds at least this
    // many bytes (at a layer-group boundary).
    void CloseFullSlab(size_t atLeast);
    void CloseFullSlab() { CloseFullSlab(m_nCloseBytes); }
    // Where CloseFullSlab closes the open slab: m_nDeferBytes, less towards
    // the end of groups made apart.
    size_t m_nCloseBytes = size_t(1) << 20;
    void TakeCapture(GroupCapture& c);
    // Writes groups [from, to) of groups apart (see WriteLayerGroups); the
    // index of the first group left for the caller to write itself. Layers
    // written are taken from the front of owned and deleted (on the
    // writers' threads), when given.
    size_t WriteGroupsApart(std::vector<std::vector<CScanLayer*>>& groups, size_t from, size_t to,
                            std::list<CScanLayer*>* owned, double sx, double sy, double sz);
    // The groups' loop of WriteLayerGroups and GenNCCodeofGroups: the
    // layers written are taken from the front of owned and deleted, when
    // it is given.
    void WriteGroups(std::vector<std::vector<CScanLayer*>>& groups, std::list<CScanLayer*>* owned, double sx,
                     double sy, double sz);
    // This writer (made for the purpose) makes the text of group c as job
    // would, starting from the state c gives.
    void MakeGroupApart(const CPrintJob& job, GroupCapture& c);
    // What writing a group reads from the job, copied from job.
    void CopyWritingState(const CPrintJob& job);
    // Writers of groups made apart, one per thread, kept for the job.
    std::vector<std::unique_ptr<CPrintJob>> m_GroupWriters;
    // The job's writing state as the groups made apart start from it: the
    // job's own changes while it takes groups, and the writers' reading of
    // it, never meet.
    std::unique_ptr<CPrintJob> m_pApartState;
    std::vector<std::unique_ptr<GroupCapture>> m_GroupCaptures;
    void BookSlab(DeferredSlab& s);
    void WriteCompactMoves();
    void WriteChunk(CodeBuffer& buf);
    void DeferChunk(CodeBuffer& buf);
    bool ResolveVariable(const char* b, const char* e, float* value, std::string* error) const;

    // The output buffer: reused, written out in large blocks.
    std::vector<char> m_OutBuf;
    bool m_bOutBuffered = false;
    std::unique_ptr<DeferredTiming> m_pDeferred;
    // The last text made ahead for a file, once ended: its threads end on
    // their own.
    std::unique_ptr<DeferredTiming> m_pRetired;
    bool m_bFeedSet = false;  // SetPathFeed since the last deferred chunk
    // Layers of CreatePrintJob's merged model whose paths are still to be
    // copied from their source (when their group is written).
    std::map<const CScanLayer*, const CScanLayer*> m_PathSource;
};

// Compiles the NUL-separated pieces of a code buffer's text, line by line,
// as ConvertPushCodeToCmd does (the move queue is left for the caller).
void CompileCodePieces(CMotionProgam& mp, char* text, size_t len);
// The same for text of whole lines, each ending in a line feed (a code
// buffer's pieces written out without their NULs). Lines are cut at their
// line feed while read and left as they were.
void CompileCodeLines(CMotionProgam& mp, char* text, size_t len);
