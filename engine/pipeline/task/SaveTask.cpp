// Saving the engine's print task: a binary task file, or a G-code program
// assembled with its raft or prime line, led by a JSON summary line and
// followed by a block with every setting.
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "toolpath/gcode/GCode.h"
#include "base/clocale_guard.h"
#include "files/safefile.h"
#include "pipeline/task/TaskGen.h"
#include "toolpath/ctask.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

// Result of job assembly for a task without layers.
constexpr int kEmptyTaskCode = -1009;
// Controller family of the Brannow printers (".tsg" dialect).
constexpr int32_t kBrannowController = 1003;

bool WriteAll(FILE* fp, const std::string& s)
{
    return std::fwrite(s.data(), 1, s.size(), fp) == s.size();
}

}  // namespace

void ReplaceLineBreaks(std::string& text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
}

std::string TaskSummaryLine(const TaskJobInfo& info, const std::string& printer, const std::vector<int>& used)
{
    std::string mats;
    for (int e : used) {
        if (e < 0 || size_t(e) >= info.Mats.size()) continue;
        if (!mats.empty()) mats += ',';
        const TaskMaterial& m = info.Mats[size_t(e)];
        mats.append(m.Name, strnlen(m.Name, sizeof m.Name));
    }
    double usage = 0.0;
    for (float u : info.MatUsage) usage += u;

    boost::property_tree::ptree pt;
    pt.put("ver", "100");
    pt.put("model", std::string(info.JobName, strnlen(info.JobName, sizeof info.JobName)));
    pt.put("printer", printer);
    pt.put("mat", mats);
    pt.put("thick", std::to_string(gcode::TruncInt(double(info.dLayerThick) * 100 + 0.1)));
    pt.put("fill", std::to_string((info.nPrintMode >> 12) & 0xF));
    pt.put("time", std::to_string(gcode::TruncInt(double(info.dPrintTime) / 60)));
    pt.put("weight", std::to_string(gcode::TruncInt(usage * 10)));
    std::ostringstream os;
    try {
        boost::property_tree::write_json(os, pt, false);
    } catch (const std::exception& e) {
        std::cout << "TaskSummaryLine() " << e.what() << "\n";
        return ";{}\n";
    }
    std::string json = os.str();
    while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.pop_back();
    return ";" + json + "\n";
}

int DPU::_SaveParamInFile(ParamTree& tree, FILE* fp, const char* caption)
{
    bool ok = WriteAll(fp, "\n; PARAMS_BLOCK_START");
    std::string line;
    if (caption) {
        line = caption;
        ReplaceLineBreaks(line);
        ok = ok && WriteAll(fp, "\n; " + line + "\n");
    }
    std::vector<const ParamItem*> items;
    static_cast<const ParamTree&>(tree).BuildItemVec(items);
    std::string name, text;
    char number[64];
    for (const ParamItem* item : items) {
        if (!ok) break;
        number[0] = 0;
        const char* value = nullptr;
        switch (item->Type) {
        case ParamType::Int:
        case ParamType::Check: {
            int v = 0;
            if (!item->GetCurIntValue(v)) continue;
            std::snprintf(number, sizeof number, "%d", v);
            value = number;
            break;
        }
        case ParamType::Double: {
            double v = 0;
            if (!item->GetCurDoubleValue(v)) continue;
            std::snprintf(number, sizeof number, "%.3f", v);
            value = number;
            break;
        }
        case ParamType::Text:
        case ParamType::List:
        case ParamType::Text2:
        case ParamType::Text3:
            if (!item->GetCurStrValue(text)) continue;
            ReplaceLineBreaks(text);
            value = text.c_str();
            break;
        default:
            continue;
        }
        name = item->Desc;
        ReplaceLineBreaks(name);
        line.assign("\n; ");
        line += name;
        line += ": ";
        if (value == text.c_str()) line += text;
        else line += value;
        ok = WriteAll(fp, line);
    }
    ok = ok && WriteAll(fp, "\n; PARAMS_BLOCK_END\n");
    return ok ? 0 : -1;
}

int DPU::SaveTask(const char* path, int style, const double* transform)
{
    // Every number of the file (moves, scripts, summary, settings block)
    // uses a decimal point whatever the process locale.
    CNumericLocale cLocale;
    // The task this engine generated from a slice; an engine that loaded a
    // task file holds that one under its own source instead.
    auto it = m_TaskData.find(TASK_SLICE_RESULT);
    if (it == m_TaskData.end()) it = m_TaskData.begin();
    if (it == m_TaskData.end() || !it->second) {
        std::cout << "SaveTask() Error:" << SAVETASK_ERR_TASKFILE << "   No print task to save!\n";
        return SAVETASK_ERR_TASKFILE;
    }
    CPrintTask* task = it->second.get();
    std::unique_ptr<CPrintTask> copy;
    if (transform) {
        copy.reset(new CPrintTask);
        if (copy->CopyTask(task) != 1) return SAVETASK_ERR_TASKFILE;
        float m[9];
        for (int i = 0; i < 9; ++i) m[i] = float(transform[i]);
        copy->m_ScanModel.Transform2_5D(m);
        copy->m_AuxiModel.Transform2_5D(m);
        task = copy.get();
    }
    if (style < 0) {
        if (!path || !*path) return SAVETASK_ERR_TASKFILE;
        return task->SaveTaskFile(path, task->m_TaskInfo.nVersion) == 1 ? SAVETASK_OK : SAVETASK_ERR_TASKFILE;
    }
    return _SaveTsk2GCode(*task, path, style);
}

int DPU::_SaveTsk2GCode(CPrintTask& task, const char* path, int style)
{
    if (!path || !*path) {
        std::cout << "SaveTask() Error:" << SAVETASK_ERR_GCODE << "   No G-code file name!\n";
        return SAVETASK_ERR_GCODE;
    }
    return _Simulate_SaveGCode(task, path, style);
}

int DPU::_Simulate_SaveGCode(CPrintTask& task, const char* path, int style)
{
    ORV_ASSERT(style >= 0);
    if (task.m_ScanModel.m_LayerList.empty()) return kEmptyTaskCode;
    const TaskJobInfo before = task.m_TaskInfo;

    tag_QMPrint printer;
    int rc = SimulatePrintInfo(printer, m_PrintParams);
    if (rc < 0) return rc;

    // The file is opened (which also clears what killed saves left beside
    // it) on a thread of its own while the job is assembled. The buffer
    // outlives the file, which CSafeFile closes.
    std::unique_ptr<char[]> fileBuf(new char[gcode::kGCodeFileBuffer]);
    CSafeFile out;
    bool opened = false;
    std::thread opener;
    struct Join {
        std::thread& t;
        ~Join()
        {
            if (t.joinable()) t.join();
        }
    } joinOpener{opener};
    try {
        opener = std::thread([&out, &opened, path] { opened = out.Open(path); });
    } catch (const std::system_error&) {
        opened = out.Open(path);
    }

    CPrintJob job;
    job.m_nGCodeStyle = style;
    CTask assembly;
    assembly.SetQMPrintInfo(&printer);
    std::list<CPrintTask*> tasks{&task};
    rc = assembly.MakeJob(tasks, &job);
    if (opener.joinable()) opener.join();
    // A failed assembly leaves no file: out removes its temporary.
    if (rc != 0) return rc;
    // The raft or prime-line task that assembly appended belongs to us.
    std::unique_ptr<CPrintTask> extra(tasks.size() > 1 ? tasks.back() : nullptr);

    // The lines go out in large writes.
    if (!opened) {
        std::cout << "SaveTask() Error:" << SAVETASK_ERR_GCODE << "   Can't open the G-code file: "
                  << out.Error() << "\n";
        return SAVETASK_ERR_GCODE;
    }
    FILE* fp = out.File();
    std::setvbuf(fp, fileBuf.get(), _IOFBF, gcode::kGCodeFileBuffer);

    bool single = false;
    int first = 0;
    const std::vector<int> used = SelectedExtuder(m_PrintParams, single, first);
    bool ok = WriteAll(fp, TaskSummaryLine(before, GetSetting(m_PrintParams, kModelName), used));

    job.m_bCompactG1 = GetSetting(m_PrintParams, kCompactCode) != 0 &&
                       GetSetting(m_PrintParams, kOutputGCode) == 0 && style == 0;
    job.m_pFile = fp;
    job.m_bWriteFailed = false;
    if (IsBrannowSystem(printer.nMachineType)) {
        printer.nControllerType = kBrannowController;
        printer.dHeightLimit = 0.0;
        printer.dHeightOffset = 0.0;
    }
    job.m_CmdBuffer.SetBufferSize(0, 0);
    job.m_nCompileThreads = m_nThreadNum;
    ok = job.CreatePrintJob(&printer) && ok;
    ok = ok && _SaveParamInFile(m_PrintParams, fp, nullptr) == 0;
    ok = ok && !job.m_bWriteFailed;
    job.m_pFile = nullptr;
    // The job's threads end and its memory goes while the file is synced
    // and renamed (which mostly waits for the disk).
    std::thread releaser;
    Join joinReleaser{releaser};
    try {
        releaser = std::thread([&job] { job.ReleaseWorkers(); });
    } catch (const std::system_error&) {
        // the job's destructor does it
    }
    const bool committed = out.Commit(!ok);
    if (releaser.joinable()) releaser.join();
    if (!committed) {
        std::cout << "SaveTask() Error:" << SAVETASK_ERR_GCODE << "   Can't write the G-code file: "
                  << out.Error() << "\n";
        return SAVETASK_ERR_GCODE;
    }

    task.m_TaskInfo.dPrintTime = job.m_JobInfo.dPrintTime;
    SetTaskInfo(task.m_TaskInfo);
    return SAVETASK_OK;
}
